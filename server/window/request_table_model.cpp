/*
 * Keeps a copy of the request log's records, oldest first, and brings it up to date in catchUp,
 * which the timer started by watch calls. catchUp either takes everything anew through reload or
 * reports removals, changed rows and new rows to the views in one step each. firstUnsettled picks
 * where catchUp starts reading, so that a row still going out is read again until its bytes are
 * final. data and headerData turn a record into the shown text, with the request's number heading
 * its row.
 */
#include "server/window/request_table_model.h"

#include <QDateTime>
#include <algorithm>

#include "server/bench/bench_text.h"
#include "widgets/system_text.h"

namespace brindlecor::server {

RequestTableModel::RequestTableModel(DeviceBench& bench, QObject* parent)
    : QAbstractTableModel(parent), bench_(bench) {
    timer_.setInterval(kCatchUpMs);
    connect(&timer_, &QTimer::timeout, this, &RequestTableModel::catchUp);
    reload();
}

void RequestTableModel::reload() {
    beginResetModel();
    records_ = bench_.requests().recordsFrom(0);
    endResetModel();
}

void RequestTableModel::watch(bool on) {
    if (on == watching()) return;
    // Stopping leaves the rows as they are; the next watch(true) catches up on what came
    // meanwhile.
    if (!on) return timer_.stop();
    // What came while nobody watched, in one go.
    catchUp();
    timer_.start();
}

uint64_t RequestTableModel::firstUnsettled() const {
    const auto open =
        std::find_if(records_.begin(), records_.end(), [](const auto& r) { return !r.complete; });
    // The first row still going out: from there on everything is read again. Rows 5, 6 and 7 with
    // 6 incomplete give 6; all complete give 8.
    if (open != records_.end()) return open->number;
    // An empty table gives 0, so the whole kept log is read.
    return records_.empty() ? 0 : records_.back().number + 1;
}

void RequestTableModel::catchUp() {
    const RequestLog& log = bench_.requests();
    const uint64_t total = log.total();
    const uint64_t last = records_.empty() ? 0 : records_.back().number;
    const uint64_t unsettled = firstUnsettled();
    // With no new request past the last row and every row complete, there is nothing to read.
    if (total == last && unsettled > last) return;  // nothing new, nothing going out
    std::vector<RequestRecord> fresh = log.recordsFrom(unsettled);
    // Records before `added` are rows already shown, to be compared; those from `added` on are
    // new.
    const auto added =
        std::find_if(fresh.begin(), fresh.end(), [&](const auto& r) { return r.number > last; });
    // More came than the log keeps: every row is another one.
    if (fresh.end() - added >= static_cast<ptrdiff_t>(kRequestLogSize)) return reload();

    // The rows the log has forgotten, in one removal.
    const uint64_t oldestKept = total - std::min<uint64_t>(total, kRequestLogSize) + 1;
    // Total 10 with a log that keeps more gives oldest kept 10 - 10 + 1 = 1, so nothing is
    // removed.
    const auto kept = std::find_if(records_.begin(), records_.end(),
                                   [&](const RequestRecord& r) { return r.number >= oldestKept; });
    if (kept != records_.begin()) {
        beginRemoveRows({}, 0, static_cast<int>(kept - records_.begin()) - 1);
        records_.erase(records_.begin(), kept);
        endRemoveRows();
    }
    // The rows whose bytes have gone out since, in one change.
    int firstChanged = -1, lastChanged = -1;
    size_t row = 0;
    // Both sequences ascend by number: the smaller side moves on, and equal numbers are compared.
    for (auto r = fresh.begin(); r != added && row < records_.size();) {
        if (records_[row].number < r->number) {
            ++row;
        } else if (records_[row].number > r->number) {
            ++r;
        } else {
            // Only the completeness and the byte count of a shown request can change.
            if (records_[row].complete != r->complete || records_[row].bytesSent != r->bytesSent) {
                records_[row] = std::move(*r);
                if (firstChanged < 0) firstChanged = static_cast<int>(row);
                lastChanged = static_cast<int>(row);
            }
            ++row;
            ++r;
        }
    }
    // One signal spans the first to the last changed row, with unchanged rows between them too.
    if (firstChanged >= 0) emit dataChanged(index(firstChanged, 0), index(lastChanged, ColumnCount - 1));
    // The new rows, in one insertion.
    if (added != fresh.end()) {
        // Counted after the removal above, so new rows go right after the kept ones.
        const int first = rowCount();
        beginInsertRows({}, first, first + static_cast<int>(fresh.end() - added) - 1);
        records_.insert(records_.end(), std::make_move_iterator(added), std::make_move_iterator(fresh.end()));
        endInsertRows();
    }
}

int RequestTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int RequestTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RequestTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const RequestRecord& r = records_[static_cast<size_t>(index.row())];
    // A path wider than its column shows whole in its tool tip.
    if (role == Qt::ToolTipRole && index.column() == PathColumn) return fromSystemText(r.path);
    if (role == Qt::TextAlignmentRole && index.column() == BytesColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case TimeColumn:
            // fromMSecsSinceEpoch gives local time.
            return QDateTime::fromMSecsSinceEpoch(r.timeMs).toString(QStringLiteral("HH:mm:ss.zzz"));
        case VisitorColumn:
            return QString::fromStdString(r.visitor);
        case PathColumn:
            return fromSystemText(r.path);
        case AnswerColumn:
            return QString::fromStdString(requestAnswerText(r));
        case BytesColumn:
            // Until the request is complete its byte count is left blank rather than showing a
            // partial number.
            return r.complete ? QVariant(static_cast<qulonglong>(r.bytesSent)) : QVariant(QString());
    }
    return {};
}

QVariant RequestTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Rows are headed by the request's number, which the event stream gives too and which stays with the
    // request as older ones are forgotten.
    if (orientation == Qt::Vertical)
        return section >= 0 && section < rowCount()
                   ? QVariant(static_cast<qulonglong>(records_[static_cast<size_t>(section)].number))
                   : QVariant();
    // The titles follow the order of the Column enum.
    static const char* const kTitles[] = {"Time", "Visitor", "Path", "Answer", "Bytes"};
    return section >= 0 && section < ColumnCount ? QString(kTitles[section]) : QVariant();
}

}  // namespace brindlecor::server
