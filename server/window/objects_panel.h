// The objects panel of the server's window: a window of its own, opened by the Objects command, with the
// tabs Objects (every object with its live value, a filter and editing), Requests (the last requests to the
// device's port) and Serial (the bytes received and sent on the serial line, with Pause and Clear). It
// follows the bench's events only while it is shown, so that a closed panel costs the device nothing.
// Every control is reached with Tab or its access key and named for screen readers.
#pragma once

#include <QMainWindow>

#include "server/bench/bench_subscription.h"
#include "server/bench/device_bench.h"

class QCheckBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;

namespace brindlecor::server {

class ObjectFilterModel;
class ObjectTableModel;
class RequestTableModel;
class SerialDumpView;

// A main window of its own rather than a bare widget, so that screen readers meet it as a window (a frame).
class ObjectsPanel : public QMainWindow {
    Q_OBJECT

  public:
    explicit ObjectsPanel(DeviceBench& bench, QWidget* parent = nullptr);

    ObjectTableModel& objects() { return *objects_; }
    RequestTableModel& requests() { return *requests_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildObjectsTab();
    QLayout* buildFilterRow(QWidget* page);
    QTableView* buildObjectsView(QWidget* page);
    QLayout* buildValueRow(QWidget* page);
    QLabel* buildMessage(QWidget* page);
    void followObjects();
    QWidget* buildRequestsTab();
    QWidget* buildSerialTab();
    // The object of the table's current row, as a row of the objects model; -1 without one.
    int currentObject() const;
    void currentObjectChanged();
    // The Value box takes the selected object's value now, unless the user has typed in it since it was
    // last given one; always when forced.
    void showLiveValue(bool force);
    // The line under the box says why the table is empty, while it is and nothing else is said there.
    void showHint();
    void writeValueBox();
    void showWritten(const QString& key, const QString& value);
    void showRefused(const QString& key, const QString& reason);
    void catchUpSerial();

    DeviceBench& bench_;
    ObjectTableModel* objects_ = nullptr;
    ObjectFilterModel* filtered_ = nullptr;
    RequestTableModel* requests_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTableView* objectsView_ = nullptr;
    QLabel* valueLabel_ = nullptr;
    QLineEdit* valueBox_ = nullptr;
    QPushButton* writeButton_ = nullptr;
    QLabel* message_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QString shownValue_;        // what the Value box was last given; anything else in it the user typed
    int shownRow_ = -1;         // the object the Value box and the message line are about
    bool hintShown_ = false;    // the message line holds the hint for an empty table
    bool followNewest_ = true;  // the Requests view is at its bottom: new rows scroll into sight
    QTableView* requestsView_ = nullptr;
    SerialDumpView* received_ = nullptr;
    SerialDumpView* sent_ = nullptr;
    QCheckBox* pause_ = nullptr;
    QTimer* serialTimer_ = nullptr;
    BenchSubscription serialSubscription_{bench_};
};

}  // namespace brindlecor::server
