// The objects panel as a user meets it: opened from the server's window by its command, walked with the
// keyboard, read through the accessibility interface, edited in its value box and its cells, and followed
// while visitors, datagrams and the serial line change the device.
#include "server/window/objects_panel.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <future>
#include <set>

#include "server/emulation/image_fixture.h"
#include "server/window/object_table_model.h"
#include "server/window/request_table_model.h"
#include "server/window/server_window.h"
#include "tests/support/loopback.h"
#include "tests/support/program.h"

namespace brindlecor::server {
namespace {

using brindlecor::testing::TempDir;

// What blocks (a request) runs beside the window, whose events are served here meanwhile.
std::string get(int port, const std::string& target) {
    auto result = std::async(std::launch::async, [=] { return brindlecor::testing::httpGet(port, target); });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
    return result.get();
}

QString accessible(QWidget* widget, QAccessible::Text text) {
    return QAccessible::queryAccessibleInterface(widget)->text(text);
}

class PanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", dir_.file("config").c_str());
        qputenv("HOME", dir_.path().c_str());
        options_.httpPort = static_cast<uint16_t>(brindlecor::testing::freePort());
        options_.httpPortGiven = true;
        options_.pageHeaders = PageHeaderMode::Off;
        options_.downloadPort = options_.namePort = options_.datagramPort = 0;
        options_.ramPort = static_cast<uint16_t>(brindlecor::testing::freePort(true));
        dir_.write("a.kvb", brindlecor::testing::ImageFixture()
                                .ram(0x40, "\x19")
                                .object("temp", 0x40, 1, kByte)
                                .object("offset", 0x42, 2, kInteger)
                                .object("room", 0x44, 11, kString)
                                .file("index.htm", image::kFilePage, "Temp: ^\x83\x40\x00\x98 C")
                                .text());
        window_ = std::make_unique<ServerWindow>(options_);
        window_->startup();
        window_->show();
        window_->openFromOutside(QString::fromStdString(dir_.file("a.kvb")));
        window_->session().device().bench().attachNames(
            {brindlecor::testing::symbolFor("temp", 0x40, 1, kByte),
             brindlecor::testing::symbolFor("offset", 0x42, 2, kInteger),
             brindlecor::testing::symbolFor("room", 0x44, 11, kString)});
    }
    static constexpr uint8_t kByte = image::kObjectEntry | image::kTypeByte;
    static constexpr uint8_t kInteger = image::kObjectEntry | image::kTypeInteger;
    static constexpr uint8_t kString = image::kObjectEntry | image::kTypeString;
    void TearDown() override { window_.reset(); }

    // The panel as the Objects command's shortcut opens it.
    ObjectsPanel& openPanel() {
        window_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        ObjectsPanel* panel = window_->objectsPanel();
        EXPECT_TRUE(panel && panel->isVisible());
        EXPECT_TRUE(QTest::qWaitForWindowActive(panel));
        return *panel;
    }
    template <typename T>
    T* child(const char* name) {
        T* found = window_->objectsPanel()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString valueShown() {
        auto& model = window_->objectsPanel()->objects();
        return model.index(0, ObjectTableModel::ValueColumn).data().toString();
    }
    // temp is set to this value by a UDP RAM write record, as another writer of the device sets it.
    void setTempFromOutside(int value) {
        brindlecor::testing::UdpPeer peer;
        ASSERT_TRUE(peer.sendTo(options_.ramPort, std::string("\x01\xFE\x40\x00", 4) + char(value)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ram(0x40) == value; }, 5000));
    }
    uint8_t ram(uint16_t address) { return window_->session().device().runtime().device().ram[address]; }

    TempDir dir_;
    ServeOptions options_;
    std::unique_ptr<ServerWindow> window_;
};

TEST_F(PanelTest, EveryControlIsNamedAndReachedByKeyboard) {
    ObjectsPanel& panel = openPanel();
    EXPECT_TRUE(panel.isWindow());
    EXPECT_NE(panel.minimumSize(), panel.maximumSize()) << "resizable";
    EXPECT_EQ(window_->action("mnuObjects")->text(), "&Objects");
    std::set<QChar> bar;
    for (QAction* a : window_->menuBar()->actions())
        EXPECT_TRUE(bar.insert(a->text()[a->text().indexOf('&') + 1].toLower()).second)
            << "access key of " << a->text().toStdString();

    auto* tabs = child<QTabWidget>("Tabs");
    std::set<QChar> mnemonics;
    const auto mnemonic = [&](const QString& text) {
        const int at = text.indexOf('&');
        ASSERT_GE(at, 0) << text.toStdString();
        EXPECT_TRUE(mnemonics.insert(text[at + 1].toLower()).second)
            << "access key of " << text.toStdString();
    };
    for (int i = 0; i < tabs->count(); ++i) {
        mnemonic(tabs->tabText(i));
        tabs->setCurrentIndex(i);
        for (QLabel* label : tabs->widget(i)->findChildren<QLabel*>())
            if (label->buddy()) mnemonic(label->text());
        for (QAbstractButton* button : tabs->widget(i)->findChildren<QAbstractButton*>())
            if (button->focusPolicy() != Qt::NoFocus) mnemonic(button->text());
        for (QWidget* w : panel.findChildren<QWidget*>()) {
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible()) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className();
            // A tab bar is named by its current tab; its tabs carry the descriptions.
            if (qobject_cast<QTabBar*>(w)) a = a->child(i);
            EXPECT_FALSE(a->text(QAccessible::Description).isEmpty()) << w->metaObject()->className();
        }
    }
    EXPECT_EQ(mnemonics.size(), 10u);
    // The table is told apart from the tab it stands on; the filter's clear button says what it does.
    EXPECT_EQ(accessible(child<QTableView>("ObjectTable"), QAccessible::Name), "Object table");
    EXPECT_EQ(accessible(child<QTableView>("RequestTable"), QAccessible::Name), "Request table");
    auto* clear = child<QLineEdit>("Filter")->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(accessible(clear, QAccessible::Name), "Clear filter");

    // Tab walks the Objects tab in reading order.
    // A row selected as a screen reader selects it is the one the Value box writes.
    tabs->setCurrentIndex(0);
    auto* table = child<QTableView>("ObjectTable");
    QAccessible::queryAccessibleInterface(table)->tableInterface()->selectRow(0);
    EXPECT_EQ(accessible(child<QLineEdit>("ValueBox"), QAccessible::Name), "Value of temp");
    EXPECT_EQ(child<QLineEdit>("ValueBox")->text(), "25");
    // Tab walks each tab in reading order, and round to the tab bar; Control+Tab goes to the next tab.
    const struct {
        const char* first;
        const char* order;
    } walks[] = {
        {"Filter", "ObjectTable,ValueBox,WriteButton,TabBar"},
        {"RequestTable", "TabBar"},
        {"PauseBox", "ClearButton,ReceivedDump,SentDump,TabBar"},
    };
    for (int i = 0; i < 3; ++i) {
        tabs->setCurrentIndex(i);
        child<QWidget>(walks[i].first)->setFocus();
        QStringList order;
        do {
            QTest::keyClick(panel.focusWidget(), Qt::Key_Tab);
            order << panel.focusWidget()->objectName();
        } while (order.size() < 6 && order.last() != "TabBar");
        EXPECT_EQ(order.join(","), walks[i].order);
        child<QWidget>(walks[i].first)->setFocus();
        QTest::keyClick(panel.focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(tabs->currentIndex(), (i + 1) % 3);
    }

    QApplication::setActiveWindow(&panel);  // the offscreen platform does not move activation by itself
    QTest::keyClick(&panel, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(panel.isVisible()) << "Control+W closes the panel";
    EXPECT_EQ(window_->session().device().runtime().device().writeObserver(), nullptr)
        << "a closed panel costs the device nothing";
}

TEST_F(PanelTest, EditsShowOnTheNextPageAndEveryWriterShowsInThePanel) {
    openPanel();
    auto* table = child<QTableView>("ObjectTable");
    auto* valueBox = child<QLineEdit>("ValueBox");
    auto* message = child<QLabel>("Message");
    table->setCurrentIndex(table->model()->index(0, ObjectTableModel::NameColumn));
    EXPECT_EQ(valueBox->text(), "25");

    valueBox->setText("42");
    QTest::mouseClick(child<QPushButton>("WriteButton"), Qt::LeftButton);
    EXPECT_EQ(get(options_.httpPort, "/"), "Temp: 42 C");
    EXPECT_EQ(message->text(), "temp is 42 now.");
    valueBox->setText("300");
    QTest::keyClick(valueBox, Qt::Key_Return);
    EXPECT_EQ(message->text(), "temp is unchanged: 300 is out of range for a Byte object (0 to 255).");
    EXPECT_EQ(valueBox->text(), "300") << "what was typed stays, to be put right";
    EXPECT_EQ(get(options_.httpPort, "/"), "Temp: 42 C");
    QTest::keyClick(valueBox, Qt::Key_Escape);
    EXPECT_EQ(valueBox->text(), "42") << "Escape gives the box the object's value again";

    // Other writers: the RAM write service, as a datagram arrives. The box follows the value until the
    // user types in it, so that Write without typing writes what the device holds, not an older value.
    setTempFromOutside(30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return valueBox->text() == "30"; }, 5000))
        << valueBox->text().toStdString();
    EXPECT_EQ(valueShown(), "30");
    QTest::mouseClick(child<QPushButton>("WriteButton"), Qt::LeftButton);
    EXPECT_EQ(message->text(), "temp is 30 now.");
    EXPECT_EQ(ram(0x40), 30);
    // Write at once after another writer, before the box has heard of it, writes the value now too.
    setTempFromOutside(29);
    QTest::mouseClick(child<QPushButton>("WriteButton"), Qt::LeftButton);
    EXPECT_EQ(message->text(), "temp is 29 now.");
    EXPECT_EQ(ram(0x40), 29);
    QTest::keyClicks(valueBox, "7");
    setTempFromOutside(31);
    QSignalSpy told(&window_->objectsPanel()->objects(), &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 5000));
    EXPECT_EQ(valueShown(), "31");
    EXPECT_EQ(valueBox->text(), "297") << "typed in: the user's text stays";

    // Closed, the panel hears nothing; reopened (and after Reload) the box holds the value now.
    window_->objectsPanel()->close();
    setTempFromOutside(33);
    openPanel();
    table->setCurrentIndex(table->model()->index(0, ObjectTableModel::NameColumn));
    EXPECT_EQ(valueBox->text(), "33");
    QTest::keyClicks(valueBox, "9");
    window_->action("mnuReload")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return valueBox->text() == "25"; }, 5000))
        << valueBox->text().toStdString();

    // Serial bytes show as they are recorded, unless paused; Clear forgets them.
    SerialLog& serial = window_->session().device().serial().log();
    auto* received = child<QPlainTextEdit>("ReceivedDump");
    serial.record(SerialDirection::Received, "AT\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return received->toPlainText().contains("41 54 0D 0A"); }, 5000));
    child<QCheckBox>("PauseBox")->setChecked(true);
    serial.record(SerialDirection::Received, "OK");
    serial.record(SerialDirection::Sent, "\x81");
    child<QCheckBox>("PauseBox")->setChecked(false);
    EXPECT_EQ(received->toPlainText().split('\n').size(), 1);
    EXPECT_TRUE(received->toPlainText().endsWith("41 54 0D 0A 4F 4B" + QString(3 * 10 + 2, ' ') + "AT..OK"))
        << received->toPlainText().toStdString();
    EXPECT_TRUE(child<QPlainTextEdit>("SentDump")->toPlainText().startsWith("00000000  81 "));
    QTest::mouseClick(child<QPushButton>("ClearButton"), Qt::LeftButton);
    EXPECT_EQ(received->toPlainText(), "");
    EXPECT_EQ(serial.bytes(SerialDirection::Received), "");
}

TEST_F(PanelTest, ACellWritesWhatWasTypedOrRefusesItWithItsReason) {
    openPanel();
    auto* table = child<QTableView>("ObjectTable");
    auto* message = child<QLabel>("Message");
    const auto& objects = window_->objectsPanel()->objects();
    // Every key reaches the cell's editor: a value the object cannot take is refused as a whole, with its
    // reason, and the editor stays open with the text as typed.
    const struct {
        int row;
        const char* typed;
        const char* refusal;
        const char* good;
        const char* shown;
    } cases[] = {
        {0, "300", "temp is unchanged: 300 is out of range for a Byte object (0 to 255).", "43", "43"},
        {1, "-40000", "offset is unchanged: -40000 is out of range for an Integer object (-32768 to 32767).",
         "-4000", "-4000"},
        {2, "abcdefghijklmnopqrst",
         "room is unchanged: the text has 20 characters; this String object holds at most 11.", "Kitchen",
         "Kitchen"},
    };
    for (const auto& c : cases) {
        const QString before = objects.index(c.row, ObjectTableModel::ValueColumn).data().toString();
        const QModelIndex cell = table->model()->index(c.row, ObjectTableModel::ValueColumn);
        table->setCurrentIndex(cell);
        QTest::keyClick(table, Qt::Key_F2);
        QPointer<QLineEdit> editor = table->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr) << c.typed;
        EXPECT_EQ(accessible(editor, QAccessible::Name),
                  "Value of " + QString::fromStdString(objects.object(c.row).key()));
        editor->selectAll();
        QTest::keyClicks(editor, c.typed);
        EXPECT_EQ(editor->text(), c.typed) << "no key is dropped";
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(message->text(), c.refusal);
        EXPECT_EQ(objects.index(c.row, ObjectTableModel::ValueColumn).data().toString(), before)
            << "nothing is written";
        QApplication::processEvents();
        ASSERT_FALSE(editor.isNull()) << "the editor stays open";
        EXPECT_EQ(editor->text(), c.typed);
        editor->selectAll();
        QTest::keyClicks(editor, c.good);
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(objects.index(c.row, ObjectTableModel::ValueColumn).data().toString(), c.shown);
        EXPECT_EQ(message->text().toStdString(), objects.object(c.row).key() + " is " + c.shown + " now.");
        EXPECT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); }, 5000)) << "written, the editor closes";
    }
    EXPECT_EQ(get(options_.httpPort, "/"), "Temp: 43 C");
    EXPECT_EQ(
        QByteArray(reinterpret_cast<const char*>(&window_->session().device().runtime().device().ram[0x44]),
                   8),
        QByteArray("Kitchen\0", 8));

    // Another object, another message: what was said of the last one goes.
    table->setCurrentIndex(table->model()->index(0, ObjectTableModel::NameColumn));
    EXPECT_EQ(message->text(), "");
    // A filter that matches nothing says so in the same line.
    child<QLineEdit>("Filter")->setText("zzz");
    EXPECT_EQ(message->text(), "No object's name, hash, type or address holds \"zzz\".");
    child<QLineEdit>("Filter")->clear();
    EXPECT_EQ(message->text(), "");
}

TEST_F(PanelTest, RequestsComeInBatchesAndTheNewestStaysInSight) {
    ObjectsPanel& panel = openPanel();
    child<QTabWidget>("Tabs")->setCurrentIndex(1);
    auto* view = child<QTableView>("RequestTable");
    RequestTableModel& requests = panel.requests();
    RequestLog& log = window_->session().device().http().requests();
    const int already = requests.rowCount();
    QSignalSpy inserted(&requests, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&requests, &QAbstractItemModel::dataChanged);

    // The device records; the table picks the rows up on its own timer, many in one insertion, and the
    // bytes of a request that was still going out once they are final.
    const uint64_t first =
        log.record(1000, "127.0.0.1", "GET /a?x=1 HTTP/1.0", HttpAnswer::Page, "HTTP/1.0 200 OK", true);
    for (int i = 0; i < 59; ++i)
        log.record(1001 + i, "127.0.0.1", "GET /n" + std::to_string(i) + " HTTP/1.0", HttpAnswer::NotFound,
                   "HTTP/1.0 404 Not Found", false);
    EXPECT_EQ(requests.rowCount(), already) << "the device does not wait for the table";
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.rowCount() == already + 60; }, 5000));
    EXPECT_EQ(inserted.count(), 1);
    const int row = already;
    EXPECT_EQ(requests.headerData(row, Qt::Vertical, Qt::DisplayRole).toULongLong(), first);
    EXPECT_EQ(requests.index(row, RequestTableModel::PathColumn).data(), "/a?x=1");
    EXPECT_EQ(requests.index(row, RequestTableModel::BytesColumn).data(), "");
    EXPECT_EQ(requests.index(row + 1, RequestTableModel::AnswerColumn).data(), "not found (404)");
    log.sent(first, 345);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 5000));
    EXPECT_EQ(requests.index(row, RequestTableModel::BytesColumn).data().toInt(), 345);

    // The view follows the newest row while it is at its bottom, and keeps the reader's place above it.
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    log.record(2000, "127.0.0.1", "GET /newest HTTP/1.0", HttpAnswer::Page, "", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inserted.count() == 2; }, 5000));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(
        view->viewport()->rect().contains(view->visualRect(requests.index(requests.rowCount() - 1, 0))));
    bar->setValue(0);
    log.record(2001, "127.0.0.1", "GET /unseen HTTP/1.0", HttpAnswer::Page, "", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inserted.count() == 3; }, 5000));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    // The texts of the answer column and the path's query are in sight.
    const QFontMetrics metrics = view->fontMetrics();
    EXPECT_GE(view->columnWidth(RequestTableModel::AnswerColumn),
              metrics.horizontalAdvance("not found (404)"));
    EXPECT_EQ(requests.index(row, RequestTableModel::PathColumn).data(Qt::ToolTipRole), "/a?x=1");

    // More than the log keeps: the oldest rows go, the rows stay in number order.
    for (int i = 0; i < 600; ++i)
        log.record(3000 + i, "127.0.0.1", "GET /m" + std::to_string(i) + " HTTP/1.0", HttpAnswer::Page, "",
                   false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return requests.index(static_cast<int>(kRequestLogSize) - 1, 2).data() == "/m599"; }, 5000));
    EXPECT_EQ(requests.rowCount(), static_cast<int>(kRequestLogSize));
    EXPECT_EQ(requests.index(0, RequestTableModel::PathColumn).data(), "/m100");

    panel.close();
    EXPECT_FALSE(requests.watching()) << "closed, the table reads nothing";
}

}  // namespace
}  // namespace brindlecor::server
