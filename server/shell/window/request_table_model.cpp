/*
 * Mirrors the bench's request log as a flat table whose rows stay sorted by request number, oldest
 * first. reload() replaces every row from the log with a model reset. While watching, each request
 * event goes to add(). add() either completes the row already listed under the same number or
 * inserts a new row at its sorted place, dropping the oldest row first once kRequestLogSize rows
 * are held.
 */
#include "server/shell/window/request_table_model.h"

#include <QDateTime>

#include "server/shell/bench_text.h"
#include "ui/system_text.h"

namespace brindlecor::server {

RequestTableModel::RequestTableModel(DeviceBench& bench, QObject* parent)
    : QAbstractTableModel(parent), bench_(bench) {
    reload();
}

void RequestTableModel::reload() {
    beginResetModel();
    records_ = bench_.requests().records();
    endResetModel();
}

void RequestTableModel::watch(bool on) {
    // Turning on or off twice in a row does nothing, so the subscription is never started twice.
    if (on == subscription_.active()) return;
    if (!on) return subscription_.end();
    subscription_.start(kRequestEvents,
                        [this](const BenchEvent& event) { add(std::get<RequestRecord>(event)); });
    // Read after subscribing, so the rows include what the log took while nobody watched.
    reload();
}

void RequestTableModel::add(const RequestRecord& record) {
    // A request listed before its response had gone out is completed in place; requests end in the order
    // they came in often enough that the search from the end is short.
    for (size_t i = records_.size(); i-- > 0;) {
        if (records_[i].number == record.number) {
            records_[i] = record;
            emit dataChanged(index(static_cast<int>(i), 0), index(static_cast<int>(i), ColumnCount - 1));
            return;
        }
        // Rows are sorted by number, so once a smaller number is met the record cannot lie further
        // back.
        if (records_[i].number < record.number) break;
    }
    // The oldest row goes before the insert, so at most kRequestLogSize rows are kept.
    if (records_.size() >= kRequestLogSize) {
        beginRemoveRows({}, 0, 0);
        records_.erase(records_.begin());
        endRemoveRows();
    }
    // The log tells of a request once it is complete, so a later number may come first.
    auto at = records_.end();
    while (at != records_.begin() && (at - 1)->number > record.number) --at;
    // Example: with rows numbered 4, 5, 7 and record 6, the walk stops just below 7, so row is 2
    // and the rows become 4, 5, 6, 7.
    const int row = static_cast<int>(at - records_.begin());
    beginInsertRows({}, row, row);
    records_.insert(at, record);
    endInsertRows();
}

int RequestTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int RequestTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RequestTableModel::data(const QModelIndex& index, int role) const {
    // Only display text is given; every other role is empty.
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
    const RequestRecord& r = records_[static_cast<size_t>(index.row())];
    switch (index.column()) {
        case TimeColumn:
            return QDateTime::fromMSecsSinceEpoch(r.timeMs).toString(QStringLiteral("HH:mm:ss.zzz"));
        case VisitorColumn:
            return QString::fromStdString(r.visitor);
        case PathColumn:
            return fromSystemText(r.path);
        case AnswerColumn:
            return QString::fromStdString(requestAnswerText(r));
        case BytesColumn:
            // A request still in progress shows an empty cell rather than a byte count.
            return r.complete ? QVariant(static_cast<qulonglong>(r.bytesSent)) : QVariant(QString());
    }
    return {};
}

QVariant RequestTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    static const char* const kTitles[] = {"Time", "Visitor", "Path", "Answer", "Bytes"};
    // The titles follow the order of the Column enum.
    return section >= 0 && section < ColumnCount ? QString(kTitles[section]) : QVariant();
}

}  // namespace brindlecor::server
