// The Objects tab's table: every object of the image with its name, type, address and live value, kept up
// to date by the bench's change events while it watches (a value is taken at once; the views hear of the
// changes together, kChangesMs after the first, so that a busy device redraws the table once for many
// changes), and edited through the bench, so that every edit is the bench's write through the RAM write
// operation. A Bit's value is a check box; other values are
// edited as text that the bench parses and range-checks. A refused edit changes nothing and says why.
// The filter model keeps the objects whose name, hash, type or address holds the filter text.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <optional>
#include <unordered_map>
#include <vector>

#include "server/bench/bench_subscription.h"
#include "server/bench/device_bench.h"

namespace brindlecor::server {

class ObjectTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { NameColumn, TypeColumn, AddressColumn, ValueColumn, ColumnCount };
    // What an editor of a value needs to know of its object, in every column.
    enum Role { TypeCodeRole = Qt::UserRole, SizeRole, KeyRole };
    // How long changes are gathered before the views are told of them.
    static constexpr int kChangesMs = 30;

    explicit ObjectTableModel(DeviceBench& bench, QObject* parent = nullptr);

    // Lists the objects again, with their values now.
    void reload();
    // Follows the bench's change events (and lists the objects again after every image event) while on.
    void watch(bool on);
    bool watching() const { return subscription_.active(); }

    // The object of a row as last listed.
    const BenchObject& object(int row) const { return objects_.at(static_cast<size_t>(row)); }
    // Writes the text of an edit to the object of a row, as the bench; true when it was written. Either way
    // written() or refused() tells what happened.
    bool writeText(int row, const QString& text);
    // The value of a row's object as the device holds it this moment (its change may not have been told
    // yet); the last listed value when the bench no longer has it.
    QString valueNow(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  signals:
    // key: the object's name or hash key; value: as the panel shows it now.
    void written(const QString& key, const QString& value);
    void refused(const QString& key, const QString& reason);
    // The objects were listed again, with their values now (on watching, and after an image was opened,
    // reloaded or downloaded).
    void reloaded();

  private:
    void changed(const ObjectChange& change);
    // Tells the views of the rows changed since the last time.
    void tellChanges();

    DeviceBench& bench_;
    std::vector<BenchObject> objects_;
    std::unordered_map<uint16_t, int> rowOfEntry_;  // by the flash address of the object's entry
    BenchSubscription subscription_{bench_};
    bool reloadPending_ = false;
    QTimer changes_;
    int firstChanged_ = -1, lastChanged_ = -1;  // rows changed that the views have not heard of
};

class ObjectFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    explicit ObjectFilterModel(ObjectTableModel& objects, QObject* parent = nullptr);
    void setFilter(const QString& text);

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

  private:
    ObjectTableModel& objects_;
    std::string filter_;
};

}  // namespace brindlecor::server
