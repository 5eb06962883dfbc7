/*
 * Holds the Objects tab's rows as a copy of the bench's objects and keeps them current. reload()
 * takes a fresh list, keeping the rows when the same objects come back and resetting the model
 * otherwise. While watching, each ObjectChange updates its row's value at once through rowOfEntry_
 * and widens a pending row range, which the single-shot timer reports in one dataChanged; image
 * events queue one deferred reload. Edits from views go through setData to writeText and the
 * bench, and ObjectFilterModel asks the table model for each source row's object.
 */
#include "server/window/object_table_model.h"

#include <QTimer>
#include <algorithm>

#include "common/format/image_layout.h"
#include "server/bench/bench_text.h"
#include "widgets/system_text.h"

namespace brindlecor::server {

ObjectTableModel::ObjectTableModel(DeviceBench& bench, QObject* parent)
    : QAbstractTableModel(parent), bench_(bench) {
    // The timer starts at the first change of a batch and later changes do not restart it, so the
    // batch is told kChangesMs after its first change.
    changes_.setSingleShot(true);
    changes_.setInterval(kChangesMs);
    connect(&changes_, &QTimer::timeout, this, &ObjectTableModel::tellChanges);
    reload();
}

void ObjectTableModel::reload() {
    // Cleared first, so a deferred reload still queued finds nothing to do.
    reloadPending_ = false;
    // Every value is read anew: changes gathered before are told with them.
    changes_.stop();
    // No pending range survives: the dataChanged or the reset below covers every row.
    firstChanged_ = lastChanged_ = -1;
    std::vector<BenchObject> fresh = bench_.objects();
    const auto same = [](const BenchObject& a, const BenchObject& b) {
        return a.object.sameEntry(b.object) && a.object.name == b.object.name;
    };
    // The four-iterator std::equal also needs both lists to have the same length.
    if (std::equal(fresh.begin(), fresh.end(), objects_.begin(), objects_.end(), same)) {
        // The same objects (a reload of the same image): the rows stay, and with them the reader's place.
        objects_ = std::move(fresh);
        // Only the value column is told of; rowOfEntry_ still fits because the entries are the
        // same.
        if (!objects_.empty()) emit dataChanged(index(0, ValueColumn), index(rowCount() - 1, ValueColumn));
    } else {
        beginResetModel();
        objects_ = std::move(fresh);
        rowOfEntry_.clear();
        for (size_t row = 0; row < objects_.size(); ++row)
            rowOfEntry_[objects_[row].object.entryAddress] = static_cast<int>(row);
        endResetModel();
    }
    emit reloaded();
}

void ObjectTableModel::watch(bool on) {
    if (on == watching()) return;
    if (!on) return subscription_.end();
    // Every event that is not an ObjectChange is taken as an image event and leads to a reload.
    subscription_.start(kObjectEvents | kImageEvents, [this](const BenchEvent& event) {
        if (const auto* change = std::get_if<ObjectChange>(&event)) {
            changed(*change);
        } else if (!reloadPending_) {
            // The table is read once the loader is done with the device, not from inside its call.
            reloadPending_ = true;
            // Many image events before the queued call runs still lead to a single reload.
            QTimer::singleShot(0, this, [this] {
                if (reloadPending_) reload();
            });
        }
    });
    // What changed while nobody watched.
    reload();
}

void ObjectTableModel::changed(const ObjectChange& change) {
    const auto found = rowOfEntry_.find(change.object.entryAddress);
    // A change of an object that is not listed is dropped.
    if (found == rowOfEntry_.end()) return;
    BenchObject& shown = objects_[static_cast<size_t>(found->second)];
    // The row at that entry address must hold the same entry, or the change is not this row's.
    if (!shown.object.sameEntry(change.object)) return;
    shown.value = change.newValue;
    const int row = found->second;
    // Example: changes at rows 5 then 2 give first 2 and last 5, told as one dataChanged over rows
    // 2 to 5.
    firstChanged_ = firstChanged_ < 0 ? row : std::min(firstChanged_, row);
    lastChanged_ = std::max(lastChanged_, row);
    if (!changes_.isActive()) changes_.start();
}

void ObjectTableModel::tellChanges() {
    if (firstChanged_ < 0) return;
    // The last row is clamped to the rows there are now; when none are left, first exceeds last
    // and nothing is told.
    const int first = firstChanged_, last = std::min(lastChanged_, rowCount() - 1);
    firstChanged_ = lastChanged_ = -1;
    if (first <= last) emit dataChanged(index(first, ValueColumn), index(last, ValueColumn));
}

bool ObjectTableModel::writeText(int row, const QString& text) {
    if (row < 0 || row >= rowCount()) return false;
    // The key is taken before the write, for the signals whatever the outcome.
    const QString key = fromSystemText(object(row).key());
    const DeviceBench::WriteResult result = bench_.writeText(object(row).key(), toSystemText(text));
    switch (result.outcome) {
        case DeviceBench::WriteResult::Outcome::Written: {
            // Only the value the bench returns is stored, and only this cell is told of it;
            // setData emits nothing itself.
            objects_[static_cast<size_t>(row)].value = result.object->value;
            const QModelIndex cell = index(row, ValueColumn);
            emit dataChanged(cell, cell);
            emit written(key, fromSystemText(object(row).valueText()));
            return true;
        }
        case DeviceBench::WriteResult::Outcome::UnknownObject:
            emit refused(key, QStringLiteral("the image holds no such object now"));
            return false;
        case DeviceBench::WriteResult::Outcome::Refused:
            emit refused(key, fromSystemText(result.error->text));
            return false;
    }
    return false;
}

int ObjectTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(objects_.size());
}

int ObjectTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

namespace {

bool isBit(const BenchObject& o) {
    return o.object.typeCode() == image::kTypeBit;
}

QString typeText(const BenchObject& o) {
    const std::string name = o.typeName();
    // An object whose type has no name shows its numeric type code.
    return name.empty() ? QStringLiteral("type code %1").arg(o.object.typeCode())
                        : QString::fromStdString(name);
}

}  // namespace

QString ObjectTableModel::valueNow(int row) const {
    const BenchObject& listed = object(row);
    const std::optional<BenchObject> now = bench_.object(listed.key());
    // The bench's current object is used only when it is still the same entry as the listed one;
    // otherwise the listed value is shown.
    return fromSystemText((now && now->object.sameEntry(listed.object) ? *now : listed).valueText());
}

QVariant ObjectTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const BenchObject& o = object(index.row());
    const bool hasValue = o.value.kind != ObjectValue::Kind::None;
    // Display and edit give the same text, so an editor starts from what the cell shows.
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
            case NameColumn:
                return fromSystemText(o.key());
            case TypeColumn:
                return typeText(o);
            case AddressColumn:
                return QString::fromStdString(objectAddressText(o.object));
            case ValueColumn:
                return fromSystemText(o.valueText());
        }
    }
    // These roles are answered in every column, for the value editors.
    if (role == TypeCodeRole) return o.object.typeCode();
    if (role == SizeRole) return o.object.size;
    if (role == KeyRole) return fromSystemText(o.key());
    // A Bit with no value has no check box.
    if (role == Qt::CheckStateRole && index.column() == ValueColumn && isBit(o) && hasValue)
        return o.value.number ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::AccessibleDescriptionRole) {
        if (index.column() == ValueColumn)
            return QStringLiteral("Value of %1, %2 object").arg(fromSystemText(o.key()), typeText(o));
        if (index.column() == NameColumn && !o.object.name.empty())
            return QStringLiteral("Hash %1").arg(QString::fromStdString(hashKey(o.object.hash)));
    }
    return {};
}

QVariant ObjectTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    static const char* const kTitles[] = {"Name", "Type", "Address", "Value"};
    return section >= 0 && section < ColumnCount ? QString(kTitles[section]) : QVariant();
}

Qt::ItemFlags ObjectTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!index.isValid() || index.column() != ValueColumn) return flags;
    const BenchObject& o = object(index.row());
    // A value of kind None can be neither edited nor checked.
    if (o.value.kind == ObjectValue::Kind::None) return flags;
    return flags | (isBit(o) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

bool ObjectTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != ValueColumn) return false;
    if (role == Qt::CheckStateRole)
        return writeText(index.row(), static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked ? "1" : "0");
    if (role == Qt::EditRole) return writeText(index.row(), value.toString());
    return false;
}

ObjectFilterModel::ObjectFilterModel(ObjectTableModel& objects, QObject* parent)
    : QSortFilterProxyModel(parent), objects_(objects) {
    setSourceModel(&objects);
}

void ObjectFilterModel::setFilter(const QString& text) {
    // The filter is converted once here, not for every row.
    filter_ = toSystemText(text);
    // Runs filterAcceptsRow again over every source row.
    invalidateFilter();
}

bool ObjectFilterModel::filterAcceptsRow(int row, const QModelIndex& parent) const {
    // Only top-level rows within the table can match.
    if (parent.isValid() || row >= objects_.rowCount()) return false;
    return objectMatches(objects_.object(row), filter_);
}

}  // namespace brindlecor::server
