// The Requests tab's table: the last requests to the device's port (as many as the request log keeps) with
// their time, visitor, path, answer and the bytes that went out, oldest first, each row headed by the
// request's number. While it watches it reads the rows it has not seen (and those that were still going
// out) from the request log on a timer of its own, a batch at a time, so that a request costs the device the
// same whether the table is shown or not.
#pragma once

#include <QAbstractTableModel>
#include <QTimer>
#include <vector>

#include "server/bench/device_bench.h"

namespace brindlecor::server {

class RequestTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { TimeColumn, VisitorColumn, PathColumn, AnswerColumn, BytesColumn, ColumnCount };
    // How often a watching table looks for new rows: often enough to seem live, seldom enough that a busy
    // device hands over its requests in batches.
    static constexpr int kCatchUpMs = 100;

    explicit RequestTableModel(DeviceBench& bench, QObject* parent = nullptr);

    // Takes the requests the log keeps now, anew.
    void reload();
    // Reads what the log holds beyond what the table shows: the rows that came since, those that were still
    // going out, and drops those the log has forgotten; one change to the rows for each of these.
    void catchUp();
    // Catches up on the timer while on.
    void watch(bool on);
    bool watching() const { return timer_.isActive(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    // The number of the first row whose bytes are not final, or the number after the last row.
    uint64_t firstUnsettled() const;

    DeviceBench& bench_;
    std::vector<RequestRecord> records_;  // by number, oldest first
    QTimer timer_;
};

}  // namespace brindlecor::server
