// The objects panel as a user meets it: opened from the server's window by its command, walked with the
// keyboard, read through the accessibility interface, edited in its value box and its cells, and followed
// while visitors, datagrams and the serial line change the device.
#include "server/shell/window/objects_panel.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <future>
#include <set>

#include "server/emulation/image_fixture.h"
#include "server/shell/window/object_table_model.h"
#include "server/shell/window/request_table_model.h"
#include "server/shell/window/server_window.h"
#include "tests/support/loopback.h"
#include "tests/support/program.h"

namespace brindlecor::server {
namespace {

using brindlecor::testing::TempDir;

// What blocks (a request) runs beside the window, whose events are served here meanwhile.
std::string get(int port, const std::string& target) {
    // The wait polls the future with a zero timeout. If 20 seconds pass, the expectation fails,
    // and get() then blocks until the request ends.
    auto result = std::async(std::launch::async, [=] { return brindlecor::testing::httpGet(port, target); });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
    return result.get();
}

// Reads a text, such as the name or description, through the same interface a screen reader
// queries.
QString accessible(QWidget* widget, QAccessible::Text text) {
    return QAccessible::queryAccessibleInterface(widget)->text(text);
}

class PanelTest : public ::testing::Test {
  protected:
    // Points the configuration and home directories into the temporary directory, so the window's
    // settings stay out of the user's own.
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", dir_.file("config").c_str());
        qputenv("HOME", dir_.path().c_str());
        options_.httpPort = static_cast<uint16_t>(brindlecor::testing::freePort());
        options_.httpPortGiven = true;
        options_.pageHeaders = PageHeaderMode::Off;
        // Port 0 is given to the services these tests do not use.
        options_.downloadPort = options_.namePort = options_.datagramPort = 0;
        options_.ramPort = static_cast<uint16_t>(brindlecor::testing::freePort(true));
        // The image has one Byte object, temp, at address 0x40, whose initial byte the tests read
        // as 25.
        dir_.write("a.kvb", brindlecor::testing::ImageFixture()
                                .ram(0x40, "\x19")
                                .object("temp", 0x40, 1, image::kObjectEntry | image::kTypeByte)
                                .file("index.htm", image::kFilePage, "Temp: ^\x83\x40\x00\x98 C")
                                .text());
        window_ = std::make_unique<ServerWindow>(options_);
        window_->startup();
        window_->show();
        window_->openFromOutside(QString::fromStdString(dir_.file("a.kvb")));
        // The names are attached after the image is opened, so that the object carries the key
        // "temp" that the tests expect.
        window_->session().device().bench().attachNames(
            {brindlecor::testing::symbolFor("temp", 0x40, 1, image::kObjectEntry | image::kTypeByte)});
    }
    // The window goes before the temporary directory it was given.
    void TearDown() override { window_.reset(); }

    // The panel as the Objects command's shortcut opens it.
    ObjectsPanel& openPanel() {
        // The shortcut reaches only the active window, so the main window is activated before the
        // keys are sent.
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
        // Finds a control by the object name set in the panel; a missing one fails with its name.
        T* found = window_->objectsPanel()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Reads row 0 of the unfiltered model, whose only object is temp.
    QString valueShown() {
        auto& model = window_->objectsPanel()->objects();
        return model.index(0, ObjectTableModel::ValueColumn).data().toString();
    }

    TempDir dir_;
    ServeOptions options_;
    std::unique_ptr<ServerWindow> window_;
};

TEST_F(PanelTest, EveryControlIsNamedAndReachedByKeyboard) {
    ObjectsPanel& panel = openPanel();
    EXPECT_TRUE(panel.isWindow());
    EXPECT_NE(panel.minimumSize(), panel.maximumSize()) << "resizable";
    EXPECT_EQ(window_->action("mnuObjects")->text(), "&Objects");
    // Access keys of the menu bar must be unique, compared case-insensitively.
    std::set<QChar> bar;
    for (QAction* a : window_->menuBar()->actions())
        EXPECT_TRUE(bar.insert(a->text()[a->text().indexOf('&') + 1].toLower()).second)
            << "access key of " << a->text().toStdString();

    auto* tabs = child<QTabWidget>("Tabs");
    std::set<QChar> mnemonics;
    const auto mnemonic = [&](const QString& text) {
        const int at = text.indexOf('&');
        // An ASSERT inside the lambda only leaves the lambda, so the test goes on after a text
        // without an access key.
        ASSERT_GE(at, 0) << text.toStdString();
        EXPECT_TRUE(mnemonics.insert(text[at + 1].toLower()).second)
            << "access key of " << text.toStdString();
    };
    for (int i = 0; i < tabs->count(); ++i) {
        mnemonic(tabs->tabText(i));
        // The tab is made current so that its widgets are visible; only visible widgets that take
        // Tab focus are checked for names and descriptions.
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
    // Three tabs, the Filter, Value, Received and Sent labels, and the Write, Pause and Clear
    // buttons give ten unique access keys.
    EXPECT_EQ(mnemonics.size(), 10u);

    // Tab walks the Objects tab in reading order.
    // A row selected as a screen reader selects it is the one the Value box writes.
    tabs->setCurrentIndex(0);
    auto* table = child<QTableView>("ObjectTable");
    // Selects the row the way a screen reader does, without moving the current cell.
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
        // Control+Tab goes to the next tab, and from Serial round to Objects.
        EXPECT_EQ(tabs->currentIndex(), (i + 1) % 3);
    }

    QApplication::setActiveWindow(&panel);  // the offscreen platform does not move activation by itself
    QTest::keyClick(&panel, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(panel.isVisible()) << "Control+W closes the panel";
    // The panel's hideEvent stops the watching, which leaves no write observer on the device.
    EXPECT_EQ(window_->session().device().runtime().device().writeObserver(), nullptr)
        << "a closed panel costs the device nothing";
}

TEST_F(PanelTest, EditsShowOnTheNextPageAndEveryWriterShowsInThePanel) {
    openPanel();
    auto* table = child<QTableView>("ObjectTable");
    auto* valueBox = child<QLineEdit>("ValueBox");
    auto* message = child<QLabel>("Message");
    // Making a cell in row 0 current selects the row, which fills the value box.
    table->setCurrentIndex(table->model()->index(0, ObjectTableModel::NameColumn));
    EXPECT_EQ(valueBox->text(), "25");

    valueBox->setText("42");
    QTest::mouseClick(child<QPushButton>("WriteButton"), Qt::LeftButton);
    // The write through the panel shows on the next page served.
    EXPECT_EQ(get(options_.httpPort, "/"), "Temp: 42 C");
    EXPECT_EQ(message->text(), "temp is 42 now.");
    // 300 does not fit a Byte, so the model refuses it and the page still shows 42.
    valueBox->setText("300");
    QTest::keyClick(valueBox, Qt::Key_Return);
    EXPECT_EQ(message->text(), "temp is unchanged: 300 is out of range for a Byte object (0 to 255).");
    EXPECT_EQ(get(options_.httpPort, "/"), "Temp: 42 C");

    // In its cell the value is a spin box bounded by the type, named after its object.
    const QModelIndex value = table->model()->index(0, ObjectTableModel::ValueColumn);
    table->setCurrentIndex(value);
    table->edit(value);
    // The spin box is the editor the value delegate creates for the cell being edited.
    auto* spin = table->findChild<QSpinBox*>();
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(accessible(spin, QAccessible::Name), "Value of temp");
    EXPECT_EQ(spin->maximum(), 255);
    spin->setValue(43);
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(get(options_.httpPort, "/"), "Temp: 43 C");

    // Other writers: the RAM write service, as a datagram arrives.
    brindlecor::testing::UdpPeer peer;
    // A datagram to the RAM service writes the object from outside the panel, which follows until
    // the model shows 30.
    ASSERT_TRUE(peer.sendTo(options_.ramPort, std::string("\x01\xFE\x40\x00\x1E", 5)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return valueShown() == "30"; }, 5000)) << valueShown().toStdString();

    // The requests so far, the latest last.
    auto& requests = window_->objectsPanel()->requests();
    // One row for each of the three get calls above, in order.
    ASSERT_EQ(requests.rowCount(), 3);
    EXPECT_EQ(requests.index(2, 2).data(), "/");
    EXPECT_EQ(requests.index(2, 3).data(), "page");

    // Serial bytes show as they are recorded, unless paused; Clear forgets them.
    SerialLog& serial = window_->session().device().serial().log();
    auto* received = child<QPlainTextEdit>("ReceivedDump");
    serial.record(SerialDirection::Received, "AT\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return received->toPlainText().contains("41 54 0D 0A"); }, 5000));
    child<QCheckBox>("PauseBox")->setChecked(true);
    serial.record(SerialDirection::Received, "OK");
    serial.record(SerialDirection::Sent, "\x81");
    // Unchecking Pause draws the bytes held back, through the toggled signal, so no wait is
    // needed.
    child<QCheckBox>("PauseBox")->setChecked(false);
    // Six bytes fit on one line of sixteen.
    EXPECT_EQ(received->toPlainText().split('\n').size(), 1);
    // The ten empty byte columns take three characters each, and two more spaces come before the
    // text, in which the carriage return and line feed show as dots.
    EXPECT_TRUE(received->toPlainText().endsWith("41 54 0D 0A 4F 4B" + QString(3 * 10 + 2, ' ') + "AT..OK"))
        << received->toPlainText().toStdString();
    // The sent dump starts at offset zero with its single byte.
    EXPECT_TRUE(child<QPlainTextEdit>("SentDump")->toPlainText().startsWith("00000000  81 "));
    // Clear empties both the view and the serial log itself.
    QTest::mouseClick(child<QPushButton>("ClearButton"), Qt::LeftButton);
    EXPECT_EQ(received->toPlainText(), "");
    EXPECT_EQ(serial.bytes(SerialDirection::Received), "");
}

}  // namespace
}  // namespace brindlecor::server
