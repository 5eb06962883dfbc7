#include "server/window/objects_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "server/window/object_table_model.h"
#include "server/window/request_table_model.h"
#include "server/window/serial_dump_view.h"
#include "server/window/value_editor.h"

namespace brindlecor::server {

namespace {

// Room for the four columns of the objects and the five of the requests without a scroll bar.
constexpr QSize kStartSize(720, 460);
// Serial bytes come one event each: the dump is drawn at most this often.
constexpr int kSerialDrawMs = 30;

void name(QWidget* widget, const char* objectName, const QString& accessible, const QString& description) {
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setAccessibleName(accessible);
    widget->setAccessibleDescription(description);
}

QTableView* tableView(QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the table for the next control rather than walking its cells.
    view->setTabKeyNavigation(false);
    view->setAlternatingRowColors(true);
    // Rows are one line high: a text too long for its cell is shortened on that line, not wrapped into a
    // second one that the row would hide.
    view->setWordWrap(false);
    view->horizontalHeader()->setStretchLastSection(true);
    // Rows of one height, which the view never measures: a batch of new rows costs it no layout of each.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    return view;
}

// A column as wide as the widest of these texts and its title, with a margin on either side.
void fitColumn(QTableView* view, int column, QStringList widest) {
    const QFontMetrics metrics = view->fontMetrics();
    widest << view->model()->headerData(column, Qt::Horizontal).toString();
    int width = 0;
    for (const QString& text : widest) width = std::max(width, metrics.horizontalAdvance(text));
    view->horizontalHeader()->resizeSection(column, width + 2 * metrics.averageCharWidth());
}

}  // namespace

ObjectsPanel::ObjectsPanel(DeviceBench& bench, QWidget* parent) : QMainWindow(parent), bench_(bench) {
    setObjectName(QStringLiteral("ObjectsPanel"));
    setWindowTitle(QStringLiteral("BrindlecorPC Objects"));
    setAccessibleDescription(
        QStringLiteral("The objects, requests and serial bytes of the emulated device, as they change"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    tabs_ = new QTabWidget(central);
    name(tabs_, "Tabs", QStringLiteral("Objects panel"), QStringLiteral("Objects, Requests and Serial"));
    // The tab bar is named by its current tab (Qt gives it no name of its own); each tab's tool tip
    // describes it.
    tabs_->tabBar()->setObjectName(QStringLiteral("TabBar"));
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
    closePanel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(closePanel, &QAction::triggered, this, &QWidget::close);
    addAction(closePanel);
}

QWidget* ObjectsPanel::buildObjectsTab() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(buildFilterRow(page));
    objects_ = new ObjectTableModel(bench_, this);
    filtered_ = new ObjectFilterModel(*objects_, this);
    layout->addWidget(buildObjectsView(page), 1);
    connect(filter_, &QLineEdit::textChanged, filtered_, &ObjectFilterModel::setFilter);
    connect(filter_, &QLineEdit::textChanged, this, &ObjectsPanel::showHint);
    layout->addLayout(buildValueRow(page));
    layout->addWidget(buildMessage(page));
    followObjects();
    currentObjectChanged();
    showHint();
    return page;
}

QLayout* ObjectsPanel::buildFilterRow(QWidget* page) {
    auto* filterRow = new QHBoxLayout;
    auto* filterLabel = new QLabel(QStringLiteral("&Filter:"), page);
    filter_ = new QLineEdit(page);
    auto* filter = filter_;
    name(filter, "Filter", QStringLiteral("Filter"),
         QStringLiteral("Lists only the objects whose name, hash, type or address holds this text"));
    filter->setClearButtonEnabled(true);
    // Qt's clear button carries no text of its own; a screen reader (and the tool tip) names it by this.
    for (QToolButton* clear : filter->findChildren<QToolButton*>()) {
        clear->setAccessibleName(QStringLiteral("Clear filter"));
        clear->setToolTip(QStringLiteral("Clear filter"));
    }
    filterLabel->setBuddy(filter);
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(filter, 1);
    return filterRow;
}

QTableView* ObjectsPanel::buildObjectsView(QWidget* page) {
    objectsView_ = tableView(page);
    name(objectsView_, "ObjectTable", QStringLiteral("Object table"),
         QStringLiteral("Name, type, address and live value of every object; F2 edits a value, Space "
                        "switches a Bit"));
    objectsView_->setModel(filtered_);
    objectsView_->setItemDelegateForColumn(ObjectTableModel::ValueColumn, new ValueEditorDelegate(this));
    objectsView_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed);
    objectsView_->horizontalHeader()->resizeSection(ObjectTableModel::NameColumn, 200);
    return objectsView_;
}

QLayout* ObjectsPanel::buildValueRow(QWidget* page) {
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
    connect(valueBox_, &QLineEdit::returnPressed, this, &ObjectsPanel::writeValueBox);
    connect(writeButton_, &QPushButton::clicked, this, &ObjectsPanel::writeValueBox);
    // Escape gives the box the object's value again.
    valueBox_->installEventFilter(this);
    return valueRow;
}

QLabel* ObjectsPanel::buildMessage(QWidget* page) {
    message_ = new QLabel(page);
    message_->setObjectName(QStringLiteral("Message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for two lines from the start, so that a message that wraps does not move the table.
    message_->setMinimumHeight(2 * message_->fontMetrics().lineSpacing());
    return message_;
}

// The value box and the message follow the current object and what happens to the objects.
void ObjectsPanel::followObjects() {
    connect(objectsView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ObjectsPanel::currentObjectChanged);
    connect(objectsView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ObjectsPanel::currentObjectChanged);
    // A new list (another image) leaves no current object.
    connect(filtered_, &QAbstractItemModel::modelReset, this, &ObjectsPanel::currentObjectChanged);
    connect(filtered_, &QAbstractItemModel::modelReset, this, &ObjectsPanel::showHint);
    connect(filtered_, &QAbstractItemModel::rowsInserted, this, &ObjectsPanel::showHint);
    connect(filtered_, &QAbstractItemModel::rowsRemoved, this, &ObjectsPanel::showHint);
    // The box follows the value as anyone changes it, until the user types in it.
    connect(objects_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& top, const QModelIndex& bottom) {
                if (shownRow_ >= top.row() && shownRow_ <= bottom.row()) showLiveValue(false);
            });
    // Listed again (the panel reopened, the image reloaded): what the box holds is the device's value now.
    connect(objects_, &ObjectTableModel::reloaded, this, [this] { showLiveValue(true); });
    connect(objects_, &ObjectTableModel::written, this, &ObjectsPanel::showWritten);
    connect(objects_, &ObjectTableModel::refused, this, &ObjectsPanel::showRefused);
}

QWidget* ObjectsPanel::buildRequestsTab() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    requests_ = new RequestTableModel(bench_, this);
    requestsView_ = tableView(page);
    name(requestsView_, "RequestTable", QStringLiteral("Request table"),
         QStringLiteral(
             "The last %1 requests to the device's port: time, visitor, path, answer and bytes sent")
             .arg(kRequestLogSize));
    requestsView_->setModel(requests_);
    requestsView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The path's start and its query's end stay in sight; its tool tip has it whole.
    requestsView_->setTextElideMode(Qt::ElideMiddle);
    // The path takes the room the others leave, and they are as wide as their widest texts.
    QHeaderView* header = requestsView_->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(RequestTableModel::PathColumn, QHeaderView::Stretch);
    fitColumn(requestsView_, RequestTableModel::TimeColumn, {QStringLiteral("00:00:00.000")});
    fitColumn(requestsView_, RequestTableModel::VisitorColumn, {QStringLiteral("255.255.255.255")});
    fitColumn(requestsView_, RequestTableModel::AnswerColumn,
              {QStringLiteral("unauthorized (401)"), QStringLiteral("not found (404)")});
    fitColumn(requestsView_, RequestTableModel::BytesColumn, {QStringLiteral("0000000")});
    // The newest request shows as it comes while the view is at its bottom, as a log viewer follows its
    // end; scrolled up, the reader's place stays. Rows come in batches, the scroll bar's range grows with
    // each: a view that was at the bottom goes along.
    QScrollBar* bar = requestsView_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { followNewest_ = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (followNewest_) bar->setValue(maximum);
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

    const struct {
        const char* label;
        const char* objectName;
        const char* accessible;
        SerialDirection direction;
    } ways[] = {{"&Received:", "ReceivedDump", "Received", SerialDirection::Received},
                {"Se&nt:", "SentDump", "Sent", SerialDirection::Sent}};
    for (const auto& way : ways) {
        auto* label = new QLabel(QString::fromLatin1(way.label), page);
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
    serialTimer_->setSingleShot(true);
    serialTimer_->setInterval(kSerialDrawMs);
    connect(serialTimer_, &QTimer::timeout, this, &ObjectsPanel::catchUpSerial);
    connect(pause_, &QCheckBox::toggled, this, &ObjectsPanel::catchUpSerial);
    connect(clear, &QPushButton::clicked, this, [this] {
        bench_.serial().clear();
        received_->clearShown();
        sent_->clearShown();
    });
    return page;
}

void ObjectsPanel::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    objects_->watch(true);
    requests_->watch(true);
    if (!serialSubscription_.active())
        serialSubscription_.start(kSerialEvents, [this](const BenchEvent&) {
            if (!serialTimer_->isActive()) serialTimer_->start();
        });
    catchUpSerial();
}

void ObjectsPanel::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // Minimized, the panel keeps following; closed, it stops.
    if (isMinimized()) return;
    objects_->watch(false);
    requests_->watch(false);
    serialSubscription_.end();
}

void ObjectsPanel::catchUpSerial() {
    if (pause_->isChecked()) return;
    received_->catchUp();
    sent_->catchUp();
}

int ObjectsPanel::currentObject() const {
    // A screen reader selects a row without moving the current cell: the selection comes first.
    const QModelIndexList selected = objectsView_->selectionModel()->selectedIndexes();
    const QModelIndex at = selected.isEmpty() ? objectsView_->currentIndex() : selected.first();
    return at.isValid() ? filtered_->mapToSource(at).row() : -1;
}

void ObjectsPanel::currentObjectChanged() {
    const int row = currentObject();
    const bool any = row >= 0;
    valueBox_->setEnabled(any);
    writeButton_->setEnabled(any);
    if (row != shownRow_) {
        // What was said and typed about another object is no longer about this one.
        shownRow_ = row;
        if (!hintShown_) message_->clear();
    }
    if (!any) {
        valueBox_->clear();
        shownValue_.clear();
        valueBox_->setAccessibleName(QStringLiteral("Value"));
        return;
    }
    const QString key = objects_->data(objects_->index(row, 0), ObjectTableModel::KeyRole).toString();
    valueBox_->setAccessibleName(QStringLiteral("Value of %1").arg(key));
    showLiveValue(true);
}

void ObjectsPanel::showLiveValue(bool force) {
    if (shownRow_ < 0 || shownRow_ >= objects_->rowCount()) return;
    if (!force && valueBox_->text() != shownValue_) return;  // typed in: the user's text stays
    shownValue_ =
        objects_->data(objects_->index(shownRow_, ObjectTableModel::ValueColumn), Qt::EditRole).toString();
    if (valueBox_->text() != shownValue_) valueBox_->setText(shownValue_);
}

void ObjectsPanel::showHint() {
    QString hint;
    if (objects_->rowCount() == 0)
        hint = QStringLiteral("No objects: no image is open, or its table holds none.");
    else if (filtered_->rowCount() == 0)
        hint = QStringLiteral("No object's name, hash, type or address holds \"%1\".")
                   .arg(filter_->text().trimmed());
    if (!hint.isEmpty()) {
        message_->setText(hint);
    } else if (hintShown_) {
        message_->clear();
    }
    hintShown_ = !hint.isEmpty();
}

bool ObjectsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == valueBox_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && valueBox_->text() != shownValue_) {
        showLiveValue(true);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void ObjectsPanel::writeValueBox() {
    const int row = currentObject();
    if (row < 0) return;
    // Not typed in, the box may not have heard of the latest change yet (the bench tells its subscribers a
    // moment later): what it writes is the value the device holds now.
    if (row == shownRow_ && valueBox_->text() == shownValue_) {
        shownValue_ = objects_->valueNow(row);
        valueBox_->setText(shownValue_);
    }
    // Written, the box holds the object's value as read back, and follows it again.
    if (objects_->writeText(row, valueBox_->text())) showLiveValue(true);
}

void ObjectsPanel::showWritten(const QString& key, const QString& value) {
    hintShown_ = false;
    message_->setText(QStringLiteral("%1 is %2 now.").arg(key, value));
}

void ObjectsPanel::showRefused(const QString& key, const QString& reason) {
    hintShown_ = false;
    message_->setText(QStringLiteral("%1 is unchanged: %2.").arg(key, reason));
}

}  // namespace brindlecor::server
