// The Requests tab's table: the last requests to the device's port (as many as the request log keeps) with
// their time, visitor, path, answer and the bytes that went out, oldest first, each added or completed by
// the bench's request events while it watches.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "server/shell/bench_subscription.h"
#include "server/shell/device_bench.h"

namespace brindlecor::server {

class RequestTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { TimeColumn, VisitorColumn, PathColumn, AnswerColumn, BytesColumn, ColumnCount };

    explicit RequestTableModel(DeviceBench& bench, QObject* parent = nullptr);

    // Takes the requests the log keeps now.
    void reload();
    // Follows the bench's request events while on.
    void watch(bool on);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    void add(const RequestRecord& record);

    DeviceBench& bench_;
    std::vector<RequestRecord> records_;
    BenchSubscription subscription_{bench_};
};

}  // namespace brindlecor::server
