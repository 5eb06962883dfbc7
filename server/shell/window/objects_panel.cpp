/*
 * Shows the emulated device in a window of its own, with three tabs: a filterable table of objects
 * with a value box, a log of requests to the device's port, and hex dumps of the serial bytes in
 * each direction. Object rows go from ObjectTableModel through ObjectFilterModel into the view;
 * the selected row is mapped back to the source model to fill the value box, and writes go back to
 * the model, whose written and refused signals fill the message label. The models watch the bench
 * only while the window is shown or minimized. Serial events only start a single-shot timer, so
 * the dumps are redrawn in bursts rather than once per byte. The constructor must build every tab
 * before showEvent runs, since the event handlers use the models, views and timer the builders
 * create.
 */
#include "server/shell/window/objects_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "server/shell/window/object_table_model.h"
#include "server/shell/window/request_table_model.h"
#include "server/shell/window/serial_dump_view.h"
#include "server/shell/window/value_editor.h"

namespace brindlecor::server {

namespace {

// Room for the four columns of the objects and the five of the requests without a scroll bar.
constexpr QSize kStartSize(640, 460);
// Serial bytes come one event each: the dump is drawn at most this often.
constexpr int kSerialDrawMs = 30;

// Gives a control the object name that findChild looks it up by, plus its accessible name and
// description, in one call so that none of the three is forgotten.
void name(QWidget* widget, const char* objectName, const QString& accessible, const QString& description) {
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setAccessibleName(accessible);
    widget->setAccessibleDescription(description);
}

// Builds a table that selects whole rows, one at a time, so that a selection always stands for a
// single object or request.
QTableView* tableView(QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the table for the next control rather than walking its cells.
    view->setTabKeyNavigation(false);
    view->setAlternatingRowColors(true);
    view->horizontalHeader()->setStretchLastSection(true);
    // Rows are the font's height plus six pixels: a font 16 pixels high gives rows 22 pixels high.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    return view;
}

}  // namespace

// The bench is held by reference and is used by every model and dump view, so it must outlive the
// panel.
ObjectsPanel::ObjectsPanel(DeviceBench& bench, QWidget* parent) : QMainWindow(parent), bench_(bench) {
    setObjectName(QStringLiteral("ObjectsPanel"));
    setWindowTitle(QStringLiteral("BrindlecorPC Objects"));
    setAccessibleDescription(
        QStringLiteral("The objects, requests and serial bytes of the emulated device, as they change"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    tabs_ = new QTabWidget(central);
    name(tabs_, "Tabs", QStringLiteral("Objects panel"), QStringLiteral("Objects, Requests and Serial"));
    // The tab bar is named by its current tab; each tab's tool tip describes it.
    tabs_->tabBar()->setObjectName(QStringLiteral("TabBar"));
    // The tool tips below are set by position, so the indices 0, 1 and 2 only stay right while the
    // tabs are added in this order.
    tabs_->addTab(buildObjectsTab(), QStringLiteral("&Objects"));
    tabs_->setTabToolTip(0, QStringLiteral("Every object of the image with its live value"));
    tabs_->addTab(buildRequestsTab(), QStringLiteral("Re&quests"));
    tabs_->setTabToolTip(1, QStringLiteral("The last requests to the device's port"));
    tabs_->addTab(buildSerialTab(), QStringLiteral("&Serial"));
    tabs_->setTabToolTip(2, QStringLiteral("The bytes received and sent on the serial line"));
    layout->addWidget(tabs_);
    setCentralWidget(central);
    resize(kStartSize);
    // A window of its own, so that the keyboard can close it without the window manager's help.
    auto* closePanel = new QAction(this);
    // An action added to the window has a window-wide shortcut by default, so Control+W works from
    // whichever child has focus.
    closePanel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(closePanel, &QAction::triggered, this, &QWidget::close);
    addAction(closePanel);
}

QWidget* ObjectsPanel::buildObjectsTab() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);

    auto* filterRow = new QHBoxLayout;
    auto* filterLabel = new QLabel(QStringLiteral("&Filter:"), page);
    auto* filter = new QLineEdit(page);
    name(filter, "Filter", QStringLiteral("Filter"),
         QStringLiteral("Lists only the objects whose name, hash, type or address holds this text"));
    filter->setClearButtonEnabled(true);
    // The buddy lets the label's access key move focus into the filter field.
    filterLabel->setBuddy(filter);
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(filter, 1);
    layout->addLayout(filterRow);

    objects_ = new ObjectTableModel(bench_, this);
    // The view shows indices of the filter model, so any row given to objects_ must first go
    // through mapToSource, as currentObject does.
    filtered_ = new ObjectFilterModel(*objects_, this);
    objectsView_ = tableView(page);
    name(objectsView_, "ObjectTable", QStringLiteral("Objects"),
         QStringLiteral("Name, type, address and live value of every object; F2 edits a value, Space "
                        "switches a Bit"));
    objectsView_->setModel(filtered_);
    // Only the value column gets the custom editor; the other columns keep the default delegate.
    objectsView_->setItemDelegateForColumn(ObjectTableModel::ValueColumn, new ValueEditorDelegate(this));
    // With AnyKeyPressed, typing on a cell starts editing it straight away; which cells can be
    // edited depends on the model's flags.
    objectsView_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed);
    objectsView_->horizontalHeader()->resizeSection(ObjectTableModel::NameColumn, 200);
    layout->addWidget(objectsView_, 1);
    // The list is filtered again on every keystroke, including when the clear button empties the
    // field.
    connect(filter, &QLineEdit::textChanged, filtered_, &ObjectFilterModel::setFilter);

    auto* valueRow = new QHBoxLayout;
    valueLabel_ = new QLabel(QStringLiteral("&Value:"), page);
    valueBox_ = new QLineEdit(page);
    name(valueBox_, "ValueBox", QStringLiteral("Value"),
         QStringLiteral("A new value for the selected object; Enter or Write writes it"));
    valueLabel_->setBuddy(valueBox_);
    writeButton_ = new QPushButton(QStringLiteral("&Write"), page);
    name(writeButton_, "WriteButton", QStringLiteral("Write"),
         QStringLiteral("Writes the value to the selected object, as every other writer of the device does"));
    valueRow->addWidget(valueLabel_);
    valueRow->addWidget(valueBox_, 1);
    valueRow->addWidget(writeButton_);
    layout->addLayout(valueRow);
    // Enter in the box and the Write button run the same slot, so both write the same way.
    connect(valueBox_, &QLineEdit::returnPressed, this, &ObjectsPanel::writeValueBox);
    connect(writeButton_, &QPushButton::clicked, this, &ObjectsPanel::writeValueBox);

    message_ = new QLabel(page);
    message_->setObjectName(QStringLiteral("Message"));
    // Plain text keeps an object name or a refusal reason from being read as markup.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    layout->addWidget(message_);

    // Moving with the keyboard changes the current index, while a screen reader changes only the
    // selection, so both signals refresh the value box.
    connect(objectsView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ObjectsPanel::currentObjectChanged);
    connect(objectsView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ObjectsPanel::currentObjectChanged);
    // A new list (another image) leaves no current object.
    connect(filtered_, &QAbstractItemModel::modelReset, this, &ObjectsPanel::currentObjectChanged);
    // The message label is set only from these signals; writeValueBox itself reports nothing.
    connect(objects_, &ObjectTableModel::written, this, &ObjectsPanel::showWritten);
    connect(objects_, &ObjectTableModel::refused, this, &ObjectsPanel::showRefused);
    // The first call disables the value box and Write button until a row is chosen, so it must
    // come after both are created above.
    currentObjectChanged();
    return page;
}

QWidget* ObjectsPanel::buildRequestsTab() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    requests_ = new RequestTableModel(bench_, this);
    requestsView_ = tableView(page);
    name(requestsView_, "RequestTable", QStringLiteral("Requests"),
         QStringLiteral(
             "The last %1 requests to the device's port: time, visitor, path, answer and bytes sent")
             .arg(kRequestLogSize));
    requestsView_->setModel(requests_);
    // The request log is read-only.
    requestsView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The path takes the room the others leave, so that the bytes stay in sight.
    requestsView_->horizontalHeader()->setStretchLastSection(false);
    requestsView_->horizontalHeader()->setSectionResizeMode(RequestTableModel::PathColumn,
                                                            QHeaderView::Stretch);
    // The newest request shows as it comes, unless the reader scrolled up.
    connect(requests_, &QAbstractItemModel::rowsInserted, requestsView_, [this] {
        QScrollBar* bar = requestsView_->verticalScrollBar();
        // The one-step tolerance counts a bar just short of its maximum as being at the bottom:
        // with maximum 40, a value of 39 or 40 follows new rows, while 20 leaves the view where
        // the reader put it.
        if (bar->value() >= bar->maximum() - 1) requestsView_->scrollToBottom();
    });
    layout->addWidget(requestsView_);
    return page;
}

QWidget* ObjectsPanel::buildSerialTab() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* buttons = new QHBoxLayout;
    pause_ = new QCheckBox(QStringLiteral("&Pause"), page);
    name(pause_, "PauseBox", QStringLiteral("Pause"),
         QStringLiteral(
             "Holds the dumps still; the bytes go on being recorded and show once it is unchecked"));
    auto* clear = new QPushButton(QStringLiteral("C&lear"), page);
    name(clear, "ClearButton", QStringLiteral("Clear"),
         QStringLiteral("Forgets the bytes received and sent so far"));
    buttons->addWidget(pause_);
    buttons->addWidget(clear);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // One entry per direction; the loop builds a label and a dump view for each.
    const struct {
        const char* label;
        const char* objectName;
        const char* accessible;
        SerialDirection direction;
    } ways[] = {{"&Received:", "ReceivedDump", "Received", SerialDirection::Received},
                {"Se&nt:", "SentDump", "Sent", SerialDirection::Sent}};
    for (const auto& way : ways) {
        auto* label = new QLabel(QString::fromLatin1(way.label), page);
        // Each view reads the bench's serial log for its direction; the line after the layout
        // calls keeps it in received_ or sent_, which catchUpSerial and Clear use.
        auto* view = new SerialDumpView(bench_.serial(), way.direction, page);
        name(view, way.objectName, QString::fromLatin1(way.accessible),
             QStringLiteral("Bytes %1 on the serial line, sixteen to a line: offset, hexadecimal and text")
                 .arg(QString::fromLatin1(way.accessible).toLower()));
        label->setBuddy(view);
        layout->addWidget(label);
        layout->addWidget(view, 1);
        (way.direction == SerialDirection::Received ? received_ : sent_) = view;
    }

    serialTimer_ = new QTimer(this);
    // While the timer runs, further serial events leave it alone, so bytes arriving within one
    // interval are drawn together when it fires.
    serialTimer_->setSingleShot(true);
    serialTimer_->setInterval(kSerialDrawMs);
    connect(serialTimer_, &QTimer::timeout, this, &ObjectsPanel::catchUpSerial);
    // Unchecking Pause draws what was recorded in the meantime; checking it calls the same slot,
    // which then returns at once.
    connect(pause_, &QCheckBox::toggled, this, &ObjectsPanel::catchUpSerial);
    connect(clear, &QPushButton::clicked, this, [this] {
        // Both the recorded bytes and what each view already shows are dropped.
        bench_.serial().clear();
        received_->clearShown();
        sent_->clearShown();
    });
    return page;
}

// Starts following the device whenever the panel is shown. This can happen more than once, for
// instance when it is restored after being minimized, and the active check keeps the subscription
// from being started twice.
void ObjectsPanel::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    objects_->watch(true);
    requests_->watch(true);
    if (!serialSubscription_.active())
        serialSubscription_.start(kSerialEvents, [this](const BenchEvent&) {
            if (!serialTimer_->isActive()) serialTimer_->start();
        });
    // Draws the bytes recorded while the panel was hidden, unless Pause is checked.
    catchUpSerial();
}

// Stops the models watching and ends the serial subscription, so that a closed panel no longer
// hooks into the device.
void ObjectsPanel::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // Minimized, the panel keeps following; closed, it stops.
    if (isMinimized()) return;
    objects_->watch(false);
    requests_->watch(false);
    serialSubscription_.end();
}

void ObjectsPanel::catchUpSerial() {
    // While paused, the views keep what they show; the log keeps recording, and the next call
    // after unpausing draws it all.
    if (pause_->isChecked()) return;
    received_->catchUp();
    sent_->catchUp();
}

// Returns the row of the chosen object in the unfiltered model, or -1 when no row is current or
// selected.
int ObjectsPanel::currentObject() const {
    // A screen reader selects a row without moving the current cell: the selection comes first.
    const QModelIndexList selected = objectsView_->selectionModel()->selectedIndexes();
    const QModelIndex at = selected.isEmpty() ? objectsView_->currentIndex() : selected.first();
    // With a filter that leaves only the third object, proxy row 0 maps to source row 2.
    return at.isValid() ? filtered_->mapToSource(at).row() : -1;
}

// Ignores the arguments of the signals it is connected to and works out the row again. It replaces
// whatever was typed in the value box with the object's current edit value, and names the box
// after the object, for instance "Value of temp".
void ObjectsPanel::currentObjectChanged() {
    const int row = currentObject();
    const bool any = row >= 0;
    valueBox_->setEnabled(any);
    writeButton_->setEnabled(any);
    if (!any) {
        valueBox_->clear();
        valueBox_->setAccessibleName(QStringLiteral("Value"));
        return;
    }
    // The key comes from column 0 under KeyRole, whichever column is current.
    const QString key = objects_->data(objects_->index(row, 0), ObjectTableModel::KeyRole).toString();
    valueBox_->setText(
        objects_->data(objects_->index(row, ObjectTableModel::ValueColumn), Qt::EditRole).toString());
    valueBox_->setAccessibleName(QStringLiteral("Value of %1").arg(key));
}

// Does nothing when no object is chosen; success or refusal arrives later through written or
// refused.
void ObjectsPanel::writeValueBox() {
    const int row = currentObject();
    if (row >= 0) objects_->writeText(row, valueBox_->text());
}

void ObjectsPanel::showWritten(const QString& key, const QString& value) {
    // For instance "temp is 42 now.".
    message_->setText(QStringLiteral("%1 is %2 now.").arg(key, value));
}

void ObjectsPanel::showRefused(const QString& key, const QString& reason) {
    // The reason comes from the model, giving for instance "temp is unchanged: 300 is out of range
    // for a Byte object (0 to 255).".
    message_->setText(QStringLiteral("%1 is unchanged: %2.").arg(key, reason));
}

}  // namespace brindlecor::server
