// The builder's window as a user meets it: started on an empty settings folder, driven through its actions
// with every box answered as a user would, read back through its widgets, the accessibility interface and
// the settings file; a download from it into the real emulator on loopback.
#include "builder/window/builder_window.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>

#include "common/settings/settings_store.h"
#include "tests/support/loopback.h"
#include "tests/support/modal_answers.h"
#include "tests/support/program.h"
#include "tests/support/qt_application.h"
#include "widgets/status_panel.h"

// Declared in Qt's namespace so that gtest finds this PrintTo by argument-dependent lookup for
// QString; without it a failed comparison would print the text's bytes rather than the text.
QT_BEGIN_NAMESPACE
// Failures print texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace brindlecor::builder {
namespace {

using brindlecor::testing::BackgroundProgram;
using brindlecor::testing::TempDir;

// Registered once, during static initialisation. gtest sets up global environments before the
// first test and tears them down after the last, so every test in this file shares one application
// object.
[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new brindlecor::testing::QtApplication("tamarquill_window_tests"));

using Answers = brindlecor::testing::ModalAnswers;
using brindlecor::testing::press;
using brindlecor::testing::type;

// Each test gets its own temporary folder. The settings file the window reads and writes lives
// under config in that folder, so no test sees another's settings or the user's own.
class WindowTest : public ::testing::Test {
  protected:
    // These must be set before open() builds a window. The window reads its settings in its
    // constructor and startup, and the runtime folder is where the single-instance lock goes (the
    // last test finds it there).
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", dir_.file("config").c_str());
        qputenv("XDG_RUNTIME_DIR", dir_.path().c_str());
        // A small definitions file with CRLF line ends. It sets the site folder, the site file
        // name, a start address and one byte variable temp = 21; the page below uses ^temp^, which
        // the download test later expects to read "21".
        dir_.write("defs.kvd", "$sitepath \"site\"\r\n$sitefile \"out.kvb\"\r\norg 20h\r\ntemp db 21\r\n");
        dir_.write("site/index.htm", "Temp: ^temp^ C");
    }
    // Builds a fresh window each time. The new window exists before the assignment destroys any
    // earlier one, and startup() must come before show() so that the remembered size and position
    // are applied first.
    BuilderWindow& open() {
        window_ = std::make_unique<BuilderWindow>(BuilderWindow::Options{0});
        window_->startup();
        window_->show();
        return *window_;
    }
    // EXPECT rather than ASSERT, so the missing object name appears in the failure output and the
    // test goes on.
    QAction* action(const char* name) {
        QAction* a = window_->action(name);
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    QString caption(const char* name) { return action(name)->text(); }
    // The panels are numbered from 1, as buildStatusBar names them SBPanel1 to SBPanel5.
    QLabel* panel(int n) { return window_->findChild<QLabel*>(QStringLiteral("SBPanel%1").arg(n)); }
    // The panel shows its whole text: its room inside the frame is at least as wide as the text.
    static bool holdsItsText(QLabel* p) {
        // contentsRect leaves out the panel's frame, so this asks whether the text fits inside the
        // frame, not just inside the widget.
        return p->contentsRect().width() >= p->fontMetrics().horizontalAdvance(p->text());
    }
    // Found by the object name buildControls gives the log, so this reads the same widget the
    // window writes to.
    QPlainTextEdit* log() { return window_->findChild<QPlainTextEdit*>("Text1"); }
    // A new SettingsStore on the file reads what the window saved to disk. The "<absent>" default
    // tells a missing key apart from one saved as an empty string.
    std::string setting(const char* key) {
        return SettingsStore(dir_.file("config/Tamarquill.conf")).getSetting(key, "<absent>");
    }

    TempDir dir_;
    std::unique_ptr<BuilderWindow> window_;
};

TEST_F(WindowTest, StartsAsDesignedOnAnEmptySettingsFolder) {
    auto& w = open();
    EXPECT_EQ(w.objectName(), "Form1");
    EXPECT_TRUE(w.windowTitle().startsWith("Falvenrode(TM) Web Site Downloader for Brindlecor(TM)" +
                                           QString(13, ' ') + "Copyright"));
    const std::vector<std::pair<const char*, const char*>> captions = {
        {"mnuFile", "&File"},
        {"mnuOpenFile", "&Open"},
        {"mnuExit", "&Exit"},
        {"mnuDownload", "&Download"},
        {"mnuMakeDefinitions", "&Make Download File"},
        {"mnuDownloadBrindlecor", "Down&load Brindlecor"},
        {"mnuMakeandDownload", "Make and Download"},
        {"mnuConfigure", "&Configure"},
        {"mnuEthernetIPAddress", "IP &Address for Download: 127.0.0.1"},
        {"mnuPortDownload", "Port Address for Download: 26481"},
        {"mnuDownloadPassword", "Download &Password"},
        // The desktop's file opener by its path, where it is installed.
        {"mnuEditorFileDef",
         QStandardPaths::findExecutable("xdg-open").isEmpty() ? "&Editor " : "&Editor ../bin/xdg-open"},
        {"mnuSilentErrors", "&Silent Errors"},
        {"mnuResetDefaults", "&Reset Default IP and Port"},
        {"mnuClearIPlist", "&Clear IP List"},
        {"mnuoverride", "&Override"},
        {"mnuSaveOverrides", "Save Overrides"},
        {"mnuLoadSavedOverrides", "Load Saved Overrides"},
        {"mnuDeviceName", "Device Name"},
        {"mnuDefaultIPAddress", "Default IP Address"},
        {"mnuInitializeP1", "Initialize P1"},
        {"mnuDHCP", "DHCP"},
        {"mnuAccessPassword", "Access Password"},
        {"mnuMasterPassword", "Master Password"},
        {"mnuEditor", "&Editor"},
        {"mnuBrowser", "&Browser"},
        {"mnuCalculator", "Calcu&lator"},
        {"mnuAbout", "&About"},
        {"mnuVersion", "Tamarquill(tm) Version 1.1 Build #9"},
    };
    // The captions are compared with their "&" access-key markers, exactly as set.
    for (const auto& [name, text] : captions) EXPECT_EQ(caption(name), text) << name;
    // These commands need a definitions file, and none is open on an empty settings folder.
    for (const char* name :
         {"mnuMakeDefinitions", "mnuDownloadBrindlecor", "mnuMakeandDownload", "mnuEditor"})
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    // These are checkable commands that start unchecked when nothing is saved.
    for (const char* name : {"mnuDownloadPassword", "mnuSilentErrors", "mnuDeviceName", "mnuDHCP"}) {
        EXPECT_TRUE(action(name)->isCheckable()) << name;
        EXPECT_FALSE(action(name)->isChecked()) << name;
    }
    // Sixteen address-history items and four recent-file items exist from the start, hidden until
    // there is something to show.
    for (int i = 1; i <= 16; ++i) EXPECT_FALSE(w.action(QString("mnuIPaddress%1").arg(i))->isVisible()) << i;
    for (int i = 1; i <= 4; ++i) EXPECT_FALSE(w.action(QString("mnuPrevFiles%1").arg(i))->isVisible()) << i;

    // The menu bar in its designed order, and the version item at the end.
    QStringList bar;
    for (QAction* a : w.menuBar()->actions()) bar << a->objectName();
    EXPECT_EQ(bar.join(","),
              "mnuFile,mnuDownload,mnuConfigure,mnuoverride,mnuEditor,mnuBrowser,mnuCalculator,"
              "mnuAbout");
    QStringList file;
    for (QAction* a : w.findChild<QMenu*>("mnuFile")->actions())
        file << (a->isSeparator() ? QString("-") : a->objectName());
    EXPECT_EQ(file.join(","),
              "mnuOpenFile,-,mnuPrevFiles1,mnuPrevFiles2,mnuPrevFiles3,mnuPrevFiles4,-,mnuExit");

    // With nothing saved, panel 4 shows the default address and port together as "address:port".
    EXPECT_EQ(panel(4)->text(), "127.0.0.1:26481");
    EXPECT_EQ(panel(1)->toolTip(), "Object Definitions File");
    EXPECT_EQ(panel(2)->toolTip(), "Site File");
    // No Width or Height is saved yet, so the window keeps the size it was designed with.
    EXPECT_EQ(w.size(), w.designedSize());
    // buildControls calls setLogErrorColours(false), which gives the log a white base.
    EXPECT_EQ(log()->palette().color(QPalette::Base), QColor(Qt::white));
}

TEST_F(WindowTest, AccessibilityNamesEveryControl) {
    auto& w = open();
    // Menus are read through Qt's accessibility interface, as a screen reader would read them.
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(w.findChild<QMenu*>("mnuConfigure"));
    ASSERT_NE(menu, nullptr);
    QStringList names;
    for (int i = 0; i < menu->childCount(); ++i) names << menu->child(i)->text(QAccessible::Name);
    // The "&" marker in "IP &Address..." is dropped from the accessible name.
    EXPECT_TRUE(names.contains("IP Address for Download: 127.0.0.1")) << names.join("|").toStdString();
    EXPECT_TRUE(names.contains("Silent Errors")) << names.join("|").toStdString();

    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(log());
    EXPECT_EQ(text->text(QAccessible::Name), "Log");
    EXPECT_TRUE(text->state().readOnly);
    // A button reads as its caption says; what it does is its description.
    QAccessibleInterface* cancel =
        QAccessible::queryAccessibleInterface(w.findChild<QPushButton*>("StopDownload"));
    // The name comes from the button's caption. setAccessibleDescription supplies the description.
    EXPECT_EQ(cancel->text(QAccessible::Name), "Cancel");
    EXPECT_EQ(cancel->text(QAccessible::Description), "Stops the download (Escape)");

    // The status bar: its panels are labels in order, each with its tool tip as the description.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.statusBar());
    QStringList panels;
    // Only static-text children are kept, so any other child the status bar holds does not shift
    // the order of the five panels.
    for (int i = 0; i < bar->childCount(); ++i)
        if (bar->child(i)->role() == QAccessible::StaticText)
            panels << bar->child(i)->text(QAccessible::Name) + "/" +
                          bar->child(i)->text(QAccessible::Description);
    // Each entry is name/description. Only panel 4 has text at start; the others show just their
    // tool tips.
    EXPECT_EQ(panels.join("|"),
              "/Object Definitions File|/Site File|/Error Status|127.0.0.1:26481/Download "
              "Address and Port|/Download Status");
}

// What a screen reader (and a sighted user) reads for an item: the caption with its access key taken out.
QString readAloud(QAction* a) {
    // An action can belong to several widgets (a menu, the menu bar). Each of them is searched for
    // the accessible child that stands for this action.
    for (QObject* owner : a->associatedObjects()) {
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(owner);
        for (int i = 0; menu && i < menu->childCount(); ++i)
            if (menu->child(i)->object() == a) return menu->child(i)->text(QAccessible::Name);
    }
    // Returned when no widget lists the action, so a comparison fails with a readable value
    // instead of crashing.
    return QStringLiteral("<not in a menu>");
}

TEST_F(WindowTest, DataAndPromptsWithAnAmpersandReadExactly) {
    auto& w = open();
    // Both the folder name and the file name hold an "&", so the recent-file caption and panel 1
    // must keep it as data.
    dir_.write("R&D/a&b.kvd", "");
    Answers answers;
    QString promptRead;
    // The answers are taken in the order the triggers below open their boxes: device name, then
    // Initialize P1, then the address.
    answers.add(type("R&D Lab"));
    // Reads the prompt label's accessible name before answering, to see whether an "&" in the
    // prompt survived.
    answers.add([&promptRead](QWidget* box) {
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->text().contains(QStringLiteral("Hex")))
                promptRead = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
        // "&H80" is entered as the prompt's hex notation, with a literal ampersand.
        qobject_cast<QInputDialog*>(box)->setTextValue(QStringLiteral("&H80"));
        qobject_cast<QDialog*>(box)->accept();
    });
    answers.add(type("10.0.0.7 R&D"));
    action("mnuDeviceName")->trigger();
    action("mnuInitializeP1")->trigger();
    action("mnuEthernetIPAddress")->trigger();
    // Opening the file afterwards puts it into recent-file item 1 and panel 1.
    w.openFromOutside(QString::fromStdString(dir_.file("R&D/a&b.kvd")));
    // Saving and then loading the overrides means the captions are checked after a round trip
    // through the saved values.
    action("mnuSaveOverrides")->trigger();
    action("mnuLoadSavedOverrides")->trigger();

    // The whole prompt, trailing blank lines included, must read exactly, with "&Hxx" as typed.
    EXPECT_EQ(promptRead, "Initialize P1 to what number?\n\n(Hex entered as &Hxx)\n\n");
    const struct {
        const char* item;
        const char* read;
    } items[] = {
        {"mnuDeviceName", "Device Name - R&D Lab"},
        {"mnuInitializeP1", "Initialize P1 - &H80"},
        {"mnuIPaddress1", "1 10.0.0.7 R&D"},
        {"mnuPrevFiles1", "1 ..\x2FR&D/a&b.kvd"},
        {"mnuFile", "File"},
        {"mnuEditor", "Editor"},
    };
    // A designed access key is removed ("File", "Editor"), but an "&" that belongs to the data
    // stays in what is read.
    for (const auto& i : items) EXPECT_EQ(readAloud(action(i.item)), i.read) << i.item;
    EXPECT_EQ(panel(1)->text(), "..\x2FR&D/a&b.kvd");
    // The panel's accessible name is its whole text, not what is drawn.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(panel(1))->text(QAccessible::Name), "..\x2FR&D/a&b.kvd");
}

TEST_F(WindowTest, StatusPanelsHoldTheirTextsAndElideLongPathsInTheMiddle) {
    auto& w = open();
    const std::string deep = "a-folder-with-a-rather-long-name/another-folder-with-a-long-name";
    dir_.write(deep + "/definitions-with-a-long-name.kvd", "$sitefile \"x.kvb\"\r\nx dbyte 1\r\n");
    Answers answers;
    // The widest address and port, so panel 4 must fit the longest text it can ever show.
    answers.add(type("255.255.255.255"));
    answers.add(type("65535"));
    action("mnuEthernetIPAddress")->trigger();
    action("mnuPortDownload")->trigger();
    w.openFromOutside(QString::fromStdString(dir_.file(deep + "/definitions-with-a-long-name.kvd")));
    // Making this file gives an error. Its box is answered Ok, and panel 3 then reads "Errors".
    answers.add(press(QMessageBox::Ok));
    action("mnuMakeDefinitions")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(panel(3)->text(), "Errors");
    EXPECT_EQ(panel(4)->text(), "255.255.255.255:65535");
    for (int n : {3, 4}) EXPECT_TRUE(holdsItsText(panel(n))) << n;
    // The file's name is too long for its panel: the panel keeps it whole for screen readers, and the tool
    // tip has the whole path.
    const QString shown = "..\x2F" + QString::fromStdString(deep.substr(deep.find('/') + 1)) +
                          "/definitions-with-a-long-name.kvd";
    EXPECT_EQ(panel(1)->text(), shown);
    // Panel 1 only gets a share of the width the short panels leave, so this deep path does not
    // fit.
    EXPECT_FALSE(holdsItsText(panel(1)));
    // The folders are shortened and the file's name stays whole; a name too long for the panel by itself is
    // shortened in its own middle, so that its extension stays.
    const QString drawn = static_cast<StatusPanel*>(panel(1))->shownText();
    // Even elided, the drawn text keeps the name's start and its "-name.kvd" end.
    EXPECT_TRUE(drawn.startsWith("definitions-") && drawn.endsWith("-name.kvd")) << drawn.toStdString();
    const QFontMetrics metrics = panel(1)->fontMetrics();
    const QString path = "/home/someone/projects/greenhouse/site.kvb";
    const QString ellipsis(QChar(0x2026));
    const struct {
        int width;
        const char* start;  // the text shown starts with this...
        bool elided;        // ...has an ellipsis...
        const char* end;    // ...and ends with this
    } widths[] = {
        {metrics.horizontalAdvance(path), "/home/someone", false, "greenhouse/site.kvb"},
        {metrics.horizontalAdvance("/home/someone/pro/site.kvb"), "/home", true, "e/site.kvb"},
        {metrics.horizontalAdvance(ellipsis + "/site.kvb"), "", true, "/site.kvb"},
        {metrics.horizontalAdvance("site.kvb"), "site.kvb", false, "site.kvb"},
        {metrics.horizontalAdvance("site.kvb") / 2, "", true, ""},
    };
    // Worked cases for the same path, each fitting its width. At full width the path is shown as
    // it is. At the width of "/home/someone/pro/site.kvb" it keeps "/home" and "e/site.kvb" around
    // an ellipsis. At the width of "…/site.kvb" only the name survives after the ellipsis. At
    // exactly the name's width the name is shown alone, with no ellipsis. At half that width the
    // name itself is cut around an ellipsis.
    for (const auto& c : widths) {
        const QString shown = elidedPath(metrics, path, c.width);
        EXPECT_TRUE(shown.startsWith(c.start) && shown.endsWith(c.end) &&
                    shown.contains(ellipsis) == c.elided && metrics.horizontalAdvance(shown) <= c.width)
            << shown.toStdString() << " in " << c.width;
    }
    // The log wraps its long lines (here the error with the long path) at the window's edge.
    EXPECT_EQ(log()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(panel(1))->text(QAccessible::Name), shown);
    EXPECT_TRUE(
        panel(1)->toolTip().endsWith(QString::fromStdString(deep + "/definitions-with-a-long-name.kvd")));
    // The frame shape is what sets each panel apart from its neighbours.
    EXPECT_EQ(panel(1)->frameShape(), QFrame::Panel) << "each panel has a frame that sets it apart";
}

TEST_F(WindowTest, TheDownloadPasswordIsTypedUnseen) {
    open();
    Answers answers;
    QString shown, read;
    bool masked = false;
    // Types into the box's field, then records its echo mode, the text it displays, and everything
    // accessibility exposes: the value, the name and the text interface's full text.
    answers.add([&](QWidget* box) {
        auto* field = box->findChild<QLineEdit*>();
        field->setText(QStringLiteral("s3cret"));
        masked = field->echoMode() == QLineEdit::Password;
        shown = field->displayText();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field);
        read = a->text(QAccessible::Value) + "|" + a->text(QAccessible::Name) + "|" +
               (a->textInterface() ? a->textInterface()->text(0, a->textInterface()->characterCount()) : "");
        qobject_cast<QDialog*>(box)->accept();
    });
    action("mnuDownloadPassword")->trigger();
    EXPECT_TRUE(masked);
    EXPECT_FALSE(shown.contains("s3cret"));
    // None of those accessible reads may contain the typed password.
    EXPECT_FALSE(read.contains("s3cret")) << read.toStdString();
    EXPECT_TRUE(action("mnuDownloadPassword")->isChecked());
    // Only that a value was saved under Password is checked, not what it is.
    EXPECT_NE(setting("Password"), "<absent>");

    // A credential override is typed unseen as well, and its caption names the user only.
    answers.add(type("admin:s3cret"));
    action("mnuAccessPassword")->trigger();
    EXPECT_EQ(caption("mnuAccessPassword"), "Access Password - admin:********");
    masked = false;
    answers.add([&](QWidget* box) {
        auto* field = box->findChild<QLineEdit*>();
        masked = field->echoMode() == QLineEdit::Password;
        shown = field->displayText();
        // Rejected, so the saved credential stays and only the masking of the prefilled value is
        // checked.
        qobject_cast<QDialog*>(box)->reject();
    });
    action("mnuAccessPassword")->trigger();
    EXPECT_TRUE(masked);
    // The box starts with the saved credential, and that value is masked as well.
    EXPECT_FALSE(shown.contains("s3cret")) << "the value it starts with is not shown either";
}

TEST_F(WindowTest, CommandsThroughTheirActions) {
    auto& w = open();
    Answers answers;
    struct Step {
        const char* action;
        std::vector<Answers::Answer> answers;
        const char* item;
        const char* caption;
        bool checked;
    };
    const std::vector<Step> steps = {
        {"mnuEthernetIPAddress", {type("192.168.1.40 Lab")}, "mnuIPaddress1", "&1 192.168.1.40 Lab", false},
        {"mnuEthernetIPAddress",
         {type("10.0.0.7")},
         "mnuEthernetIPAddress",
         "IP &Address for Download: 10.0.0.7",
         false},
        {"mnuIPaddress2", {}, "mnuIPaddress1", "&1 192.168.1.40 Lab", false},
        {"mnuPortDownload", {type("27000")}, "mnuPortDownload", "Port Address for Downloading: 27000", false},
        {"mnuPortDownload",
         {type("port"), press(QMessageBox::Ok)},
         "mnuPortDownload",
         "Port Address for Downloading: 27000",
         false},
        {"mnuDownloadPassword", {type("abc")}, "mnuDownloadPassword", "Download &Password", true},
        {"mnuSilentErrors", {}, "mnuSilentErrors", "&Silent Errors", true},
        {"mnuDeviceName", {type("Lab")}, "mnuDeviceName", "Device Name - Lab", true},
        {"mnuInitializeP1", {type("&H1F")}, "mnuInitializeP1", "Initialize P1 - 31", true},
        {"mnuInitializeP1",
         {type("99999"), press(QMessageBox::Ok)},
         "mnuInitializeP1",
         "Initialize P1 - 31",
         true},
        {"mnuDHCP", {press(QMessageBox::Yes)}, "mnuDHCP", "DHCP - ON", true},
        {"mnuSaveOverrides", {}, "mnuDHCP", "DHCP - ON", true},
        {"mnuDHCP", {press(QMessageBox::Cancel)}, "mnuDHCP", "DHCP", false},
        {"mnuLoadSavedOverrides", {}, "mnuDHCP", "DHCP - On", true},
        {"mnuResetDefaults", {}, "mnuEthernetIPAddress", "IP &Address for Download: 192.168.1.250", false},
        {"mnuClearIPlist", {}, "mnuIPaddress1", "&1 ", false},
    };
    // The answers are queued before the trigger, because the boxes open modally inside trigger().
    for (const Step& step : steps) {
        for (const auto& a : step.answers) answers.add(a);
        action(step.action)->trigger();
        EXPECT_EQ(caption(step.item), step.caption) << step.action;
        EXPECT_EQ(action(step.item)->isChecked(), step.checked) << step.action;
    }
    EXPECT_FALSE(action("mnuIPaddress1")->isVisible());
    EXPECT_EQ(panel(4)->text(), "192.168.1.250:26481");
    // seen holds each box as "title|text", in order: 0 and 1 are the address prompts, 2 and 3 the
    // port prompts, 4 the refusal, 5 the repeated prompt.
    EXPECT_TRUE(answers.seen[0].startsWith("Tamarquill|New IP Address for Downloading\nFollowed by"));
    EXPECT_EQ(answers.seen[4],
              "Tamarquill|\"port\" is not a port number: it must be a whole number from 1 to 65535");
    // Each refused answer is asked for again (here cancelled, which keeps the value before it).
    EXPECT_EQ(answers.seen[5], answers.seen[3]);
    // Counting on from 6 (password), 7 (device name), 8 and 9 (P1 prompts), 10 is the refusal of
    // 99999 and 12 the DHCP question.
    EXPECT_EQ(answers.seen[10], "Override File Data|\"99999\" is not a number from -32768 to 32767");
    EXPECT_EQ(answers.seen[12], "Override File Data|Turn DHCP on?");

    // Reset Defaults wrote the default port back to the settings, replacing 27000.
    EXPECT_EQ(setting("DownloadPort"), "26481");
    EXPECT_EQ(setting("DHCP"), "On");
    EXPECT_EQ(setting("Initialize P1"), "&H1F");
    EXPECT_EQ(setting("Device Name"), "Lab");
    // This test never sets an access password, and Clear IP List removed the saved history.
    EXPECT_EQ(setting("Access Password"), "<absent>");
    EXPECT_EQ(setting("IPList1"), "<absent>");
    // Only the stored length is checked; "abc" was typed.
    EXPECT_EQ(setting("Password").size(), 16u);
    // All those caption changes leave the window's size unchanged.
    EXPECT_EQ(w.size(), w.designedSize());
}

TEST_F(WindowTest, MakeWithErrorsColoursTheLogAndAsksOkOrCancel) {
    // "org 300" puts the bit variables past 255. Motor, Pump and Fan each fail in turn unless the
    // compile is stopped first.
    dir_.write("broken.kvd",
               "$sitefile \"broken.kvb\"\r\norg 300\r\nMotor dbit 1\r\nPump dbit 1\r\nFan dbit 1\r\n");
    auto& w = open();
    w.openFromOutside(QString::fromStdString(dir_.file("broken.kvd")));
    EXPECT_TRUE(action("mnuMakeDefinitions")->isEnabled());
    Answers answers;
    // Ok after Motor's error goes on to Pump. Cancel after Pump's error stops the compile before
    // Fan.
    answers.add(press(QMessageBox::Ok));
    answers.add(press(QMessageBox::Cancel));
    action("mnuMakeDefinitions")->trigger();
    // ASSERT, so seen[1] below is never read past the end. The log is printed to show why if it
    // fails.
    ASSERT_EQ(answers.seen.size(), 2u) << log()->toPlainText().toStdString();
    // The messages give the variable names in lower case.
    EXPECT_EQ(answers.seen[0],
              "Tamarquill Error|Object Error: \n\nBit variable motor's location must be 0-255");
    EXPECT_EQ(answers.seen[1],
              "Tamarquill Error|Object Error: \n\nBit variable pump's location must be 0-255");
    const QString text = log()->toPlainText();
    EXPECT_TRUE(text.contains("Bit variable pump")) << text.toStdString();
    EXPECT_FALSE(text.contains("Bit variable fan")) << "Cancel stops the compile";
    EXPECT_EQ(panel(3)->text(), "Errors");
    // The log takes blue-on-yellow error colours through its palette.
    EXPECT_EQ(log()->palette().color(QPalette::Base), QColor(0, 0, 255));
    EXPECT_EQ(log()->palette().color(QPalette::Text), QColor(255, 255, 0));
    int start = 0, end = 0;
    // The same colours are read from the text's attributes at offset 3, since setLogErrorColours
    // merges them into the text as well.
    const QString attributes =
        QAccessible::queryAccessibleInterface(log())->textInterface()->attributes(3, &start, &end);
    EXPECT_TRUE(attributes.contains("background-color:rgb(0,0,255)")) << attributes.toStdString();
    EXPECT_TRUE(attributes.contains("color:rgb(255,255,0)")) << attributes.toStdString();
    // characterCount counts the document's final paragraph separator, so the last position a caret
    // can take is one less.
    EXPECT_EQ(log()->textCursor().position(), log()->document()->characterCount() - 1)
        << "the caret at the end";

    // A clean make of the other file clears panel 3 and brings the log back to white.
    w.openFromOutside(QString::fromStdString(dir_.file("defs.kvd")));
    action("mnuMakeDefinitions")->trigger();
    EXPECT_EQ(panel(3)->text(), "");
    EXPECT_EQ(log()->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_TRUE(log()->toPlainText().contains("Done making")) << log()->toPlainText().toStdString();
    // The site file is shown relative to the folder above the temporary folder, as
    // "../<folder>/out.kvb".
    EXPECT_EQ(
        panel(2)->text(),
        QString::fromStdString("../" + std::filesystem::path(dir_.path()).filename().string() + "/out.kvb"));
    // Download is enabled once a site file has been made.
    EXPECT_TRUE(action("mnuDownloadBrindlecor")->isEnabled());
}

TEST_F(WindowTest, AnErrorLineOpensTheEditorAtItsPlace) {
    dir_.write("broken.kvd", "$sitefile \"broken.kvb\"\r\n\r\n  Motor WD 1\r\n");
    // Stand-in editors that write down how they were started: one known to take +LINE, one not.
    for (const char* name : {"bin/vim", "bin/writer"}) {
        // Each script writes the arguments it was started with into a file named after itself plus
        // ".args".
        dir_.write(name, "#!/bin/sh\necho \"$@\" > \"$0.args\"\n");
        // The scripts need the execute bit to be started.
        std::filesystem::permissions(dir_.file(name), std::filesystem::perms::owner_all);
    }
    // Saved before open(), so the window reads this editor when it starts.
    SettingsStore(dir_.file("config/Tamarquill.conf")).saveSetting("Editor", dir_.file("bin/vim"));
    auto& w = open();
    w.openFromOutside(QString::fromStdString(dir_.file("broken.kvd")));
    Answers answers;
    answers.add(press(QMessageBox::Ok));
    action("mnuMakeDefinitions")->trigger();
    const QTextBlock line = log()->document()->find("Do not understand").block();
    ASSERT_TRUE(line.isValid()) << log()->toPlainText().toStdString();
    // The source place sits in the line's block data, so the visible line holds no path or line
    // number.
    EXPECT_EQ(line.text(), " Error: Do not understand Motor wd") << "the designed log text stays";

    const QPoint at = log()->cursorRect(QTextCursor(line)).center();
    // A double click on the line's block goes through eventFilter on the viewport to openEditorAt.
    QTest::mouseDClick(log()->viewport(), Qt::LeftButton, {}, at);
    const std::string place = dir_.file("broken.kvd");
    // The editor is started detached, so the test polls for its output file rather than expecting
    // it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(dir_.file("bin/vim.args")); }, 5000));
    // This editor is passed "+3" before the path; the one below gets the path alone.
    EXPECT_EQ(dir_.read("bin/vim.args"), "+3 " + place + "\n");

    SettingsStore(dir_.file("config/Tamarquill.conf")).saveSetting("Editor", dir_.file("bin/writer"));
    // A second window, so that the changed Editor setting is read at startup.
    open().openFromOutside(QString::fromStdString(dir_.file("broken.kvd")));
    answers.add(press(QMessageBox::Ok));
    action("mnuMakeDefinitions")->trigger();
    QTextCursor caret(log()->document()->find("Do not understand").block());
    log()->setTextCursor(caret);
    // With the caret on the error line, Enter opens the editor through the log's KeyPress filter.
    QTest::keyClick(log(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(dir_.file("bin/writer.args")); }, 5000));
    EXPECT_EQ(dir_.read("bin/writer.args"), place + "\n");

    // The tool-tip event is sent directly instead of waiting for a hover. Its global position only
    // places the tip.
    QHelpEvent hover(QEvent::ToolTip, log()->cursorRect(caret).center(), QPoint(0, 0));
    QApplication::sendEvent(log()->viewport(), &hover);
    // The tip reads path:line:column.
    EXPECT_EQ(QToolTip::text().toStdString(), place + ":3:3");
}

TEST_F(WindowTest, DownloadsToTheEmulatorWhileTheWindowAnswers) {
    brindlecor::testing::ServePorts ports;
    auto& w = open();
    w.openFromOutside(QString::fromStdString(dir_.file("defs.kvd")));
    action("mnuMakeDefinitions")->trigger();
    ASSERT_TRUE(std::filesystem::exists(dir_.file("out.kvb")));
    BackgroundProgram server(brindlecor::testing::programPath("brindlecorpc"),
                             ports.serveArgs(dir_.file("out.kvb")));
    ASSERT_TRUE(server.waitForOutput("http://"));

    Answers answers;
    answers.add(type("127.0.0.1"));
    action("mnuEthernetIPAddress")->trigger();
    // The download goes to the emulator's download port on loopback.
    answers.add(type(QString::number(ports.download)));
    action("mnuPortDownload")->trigger();

    // A page with a changed value, so that the device shows the new image once it restarted.
    dir_.write("site/index.htm", "Fresh: ^temp^ C");
    auto* bar = w.findChild<QProgressBar*>("ProgressBar1");
    int highest = 0;
    // The highest value is recorded, because the bar is back at 0 once the download ends.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { highest = std::max(highest, v); });
    // A 2000-byte file makes the image span more pages, so the bar has several steps to move
    // through.
    dir_.write("site/big.txt", std::string(2000, 'x'));
    answers.add(press(QMessageBox::Ok));  // "Downloaded File has No Password"
    action("mnuMakeandDownload")->trigger();
    // trigger() returns while the download goes on; the window's 250 ms tick drives it from then
    // on.
    EXPECT_TRUE(w.session().downloading());

    // The window goes on answering while it waits for the device.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // A 10 ms timer counts turns of the event loop; more than ten while waiting shows the loop
    // kept running.
    ticker.start(10);
    // A menu command still works while the download runs.
    action("mnuSilentErrors")->trigger();
    EXPECT_TRUE(action("mnuSilentErrors")->isChecked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.session().downloading(); }, 20000));
    EXPECT_GT(ticks, 10);
    EXPECT_EQ(panel(5)->text(), "Download OK");
    EXPECT_TRUE(holdsItsText(panel(5)));
    EXPECT_GE(highest, 8) << "the progress bar moved over the pages";
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(log()->toPlainText().contains("Warning: Downloaded File has No Password"));
    EXPECT_EQ(log()->palette().color(QPalette::Base), QColor(0, 0, 255));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Polled until the emulator serves the new page with temp's value, 21.
            return brindlecor::testing::httpGet(ports.http, "/").find("Fresh: 21 C") != std::string::npos;
        },
        5000));
}

TEST_F(WindowTest, EscapeStopsADownloadAndExitAsksWhileOneRuns) {
    // Nothing answers on this port, so the download only ends when it is stopped.
    brindlecor::testing::ServePorts silent;  // nothing listens there
    auto& w = open();
    w.openFromOutside(QString::fromStdString(dir_.file("defs.kvd")));
    Answers answers;
    answers.add(type("127.0.0.1"));
    action("mnuEthernetIPAddress")->trigger();
    answers.add(type(QString::number(silent.download)));
    action("mnuPortDownload")->trigger();
    auto* stop = w.findChild<QPushButton*>("StopDownload");
    ASSERT_NE(stop, nullptr);
    // Hidden before any download, as showDownloadControls leaves it.
    EXPECT_TRUE(stop->isHidden());

    action("mnuMakeandDownload")->trigger();
    ASSERT_TRUE(w.session().downloading());
    EXPECT_TRUE(stop->isVisible());
    // A second download, or Make and Download (F5), is refused beside the progress, which stays in sight
    // with every panel.
    const QString progressText = panel(5)->text();
    // Each repeated download command is refused in the notice beside the progress bar, not in the
    // status bar, so panel 5 and the bar stay visible and unchanged.
    for (const char* again : {"mnuDownloadBrindlecor", "mnuMakeandDownload"}) {
        auto* notice = w.findChild<QLabel*>("Notice");
        // Cleared first, so the text checked below was set by this trigger.
        notice->clear();
        action(again)->trigger();
        EXPECT_EQ(notice->text(), "A download is running: wait for it to end, or press Escape to stop it")
            << again;
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(w.statusBar()->currentMessage(), "");
        EXPECT_TRUE(panel(5)->isVisible() && w.findChild<QProgressBar*>("ProgressBar1")->isVisible());
        EXPECT_EQ(panel(5)->text(), progressText);
    }
    // The Escape shortcut works within its window, so the window must be active before the key is
    // sent.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.session().downloading());
    EXPECT_TRUE(stop->isHidden());
    EXPECT_EQ(panel(5)->text(), "Download Stopped");
    EXPECT_TRUE(holdsItsText(panel(5)));
    // The stop also leaves a line at the end of the log.
    EXPECT_TRUE(log()->toPlainText().endsWith(
        "Download stopped by the user: the device may hold part of the image\n"));

    // Closing the window or Exit while a download runs asks first; Cancel keeps both going.
    action("mnuDownloadBrindlecor")->trigger();
    ASSERT_TRUE(w.session().downloading());
    // Cancel on closeEvent's confirmation ignores the close, so the window and the download both
    // carry on.
    answers.add(press(QMessageBox::Cancel));
    w.close();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.session().downloading());
    answers.add(press(QMessageBox::Ok));
    // Exit goes through close() as well, so the question comes again; Ok lets the window close and
    // the download stop.
    action("mnuExit")->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.session().downloading());
    EXPECT_TRUE(answers.seen.back().startsWith("Tamarquill|A download is running. Exiting now stops it"));
}

TEST_F(WindowTest, OpenDialogMatchesBothCasesAndKeepsItsCaptions) {
    dir_.write("files/a.KVD", "");
    dir_.write("files/b.kvd", "");
    dir_.write("files/c.txt", "");
    // A recent file saved under EditFile1 makes the dialog start in that file's folder.
    SettingsStore(dir_.file("config/Tamarquill.conf")).saveSetting("EditFile1", dir_.file("files/b.kvd"));
    auto& w = open();
    Answers answers;
    QStringList filters, patterns;
    QString folder;
    answers.add([&](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        folder = dialog->directory().absolutePath();
        // The model's filters hold both the lower-case and upper-case patterns, so the filter
        // matches either case.
        patterns = dialog->findChild<QFileSystemModel*>()->nameFilters();
        dialog->selectFile(QString::fromStdString(dir_.file("files/a.KVD")));
        // Called through the meta-object because QFileDialog's accept override is protected.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    action("mnuOpenFile")->trigger();
    EXPECT_EQ(filters.join("|"), "Brindlecor Files (*.KVD;*.KVB)|All Files (*.*)");
    EXPECT_EQ(folder, QString::fromStdString(dir_.file("files")));
    EXPECT_TRUE(patterns.contains("*.kvd") && patterns.contains("*.KVB")) << patterns.join(" ").toStdString();
    EXPECT_EQ(w.session().definitionsFile(), dir_.file("files/a.KVD"));

    // Nothing is queued for this dialog, so it is cancelled and the open file stays.
    action("mnuOpenFile")->trigger();  // cancelled by the unplanned-box rule
    EXPECT_EQ(w.session().definitionsFile(), dir_.file("files/a.KVD"));

    // A file dropped on the window opens as Open does.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir_.file("files/b.kvd")))});
    // The drag must be accepted before a drop is delivered.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    EXPECT_EQ(w.session().definitionsFile(), dir_.file("files/b.kvd"));
}

TEST_F(WindowTest, EditorProgramDialogListsPrograms) {
    dir_.write("programs/tool", "#!/bin/sh\n");
    std::filesystem::permissions(dir_.file("programs/tool"), std::filesystem::perms::owner_all);
    dir_.write("programs/notes.txt", "");
    std::filesystem::create_directory(dir_.file("programs/sub"));
    auto& w = open();
    Answers answers;
    QString caption;
    QStringList inUsrBin, programs, everything;
    // What the dialog's list shows of a folder once its files are in.
    const auto listed = [](QFileDialog* dialog, const QString& folder, const QStringList& expected) {
        // The file system model loads a folder in the background, so this waits up to five seconds
        // for the expected names. It returns what it found even if they never appear.
        dialog->setDirectory(folder);
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        QStringList names;
        (void)QTest::qWaitFor(
            [&] {
                names.clear();
                const QModelIndex root = view->rootIndex();
                for (int r = 0; r < view->model()->rowCount(root); ++r)
                    names << view->model()->index(r, 0, root).data().toString();
                return std::all_of(expected.begin(), expected.end(),
                                   [&](const QString& name) { return names.contains(name); });
            },
            5000);
        return names;
    };
    answers.add([&](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        caption = dialog->selectedNameFilter();
        // env is a program every such system has in /usr/bin.
        inUsrBin = listed(dialog, QStringLiteral("/usr/bin"), {"env"});
        programs = listed(dialog, QString::fromStdString(dir_.file("programs")), {"sub", "tool"});
        dialog->selectNameFilter(QStringLiteral("All Files (*.*)"));
        // Setting the filter does not emit filterSelected, so it is emitted here for whatever
        // reapplies the filter on that signal.
        emit dialog->filterSelected(QStringLiteral("All Files (*.*)"));
        everything = listed(dialog, QString::fromStdString(dir_.file("programs")), {"notes.txt", "tool"});
        // Rejected, so the editor path must stay what it was.
        dialog->reject();
    });
    const std::string before = w.session().editorPath();
    action("mnuEditorFileDef")->trigger();
    EXPECT_EQ(caption, "EXE Files (*.EXE)") << "the designed caption stays";
    // The programs this user may run, and the folders to look in; not what may only be read.
    EXPECT_TRUE(inUsrBin.contains("env")) << inUsrBin.size();
    programs.sort();
    everything.sort();
    EXPECT_EQ(programs.join(","), "sub,tool");
    EXPECT_EQ(everything.join(","), "notes.txt,sub,tool");
    EXPECT_EQ(w.session().editorPath(), before) << "cancelled";
}

TEST_F(WindowTest, PositionRules) {
    struct Case {
        const char* top;
        const char* left;
        QPoint expected;
    } cases[] = {{"20", "30", {30, 20}}, {"5000", "30", {30, 0}}, {"20", "-50", {0, 20}}, {"x", "", {0, 0}}};
    for (const auto& c : cases) {
        SettingsStore store(dir_.file("config/Tamarquill.conf"));
        store.saveSetting("Top", c.top);
        store.saveSetting("Left", c.left);
        auto& w = open();
        EXPECT_EQ(w.frameGeometry().topLeft(), c.expected) << c.top << "," << c.left;
        // The window is destroyed before the next case writes its settings.
        window_.reset();
    }
    auto& w = open();
    // At the top edge the position is not saved, so Top still holds the last case's "x".
    w.move(40, 0);
    w.close();
    EXPECT_EQ(setting("Top"), "x") << "a window at the top edge keeps the saved position";
    window_.reset();
    open().move(41, 17);
    // Lets the move take effect before close() saves the position.
    QApplication::processEvents();
    window_->close();
    EXPECT_EQ(setting("Top"), "17");
    EXPECT_EQ(setting("Left"), "41");
}

TEST_F(WindowTest, ResizesAndStartsAtTheSizeItWasClosedAt) {
    auto& w = open();
    EXPECT_FALSE(w.windowIcon().isNull());
    // The icon carries six sizes.
    EXPECT_EQ(w.windowIcon().availableSizes().size(), 6);
    const QSize logAtStart = log()->size();
    w.resize(790, 580);  // the test screen is 800 x 600
    QApplication::processEvents();
    EXPECT_EQ(w.size(), QSize(790, 580));
    // The log takes all the added room: 790 - 760 = 30 wider and 580 - 480 = 100 taller.
    EXPECT_EQ(log()->size(), logAtStart + QSize(30, 100)) << "the log takes the new room";
    w.close();
    EXPECT_EQ(setting("Width"), "790");
    EXPECT_EQ(setting("Height"), "580");
    EXPECT_EQ(open().size(), QSize(790, 580));
    window_.reset();

    // A size that would not fit the screen, or is below the smallest, or no number, starts at the designed
    // size.
    const struct {
        const char* width;
        const char* height;
    } refused[] = {{"5000", "580"}, {"790", "100"}, {"x", "580"}, {"", ""}};
    for (const auto& r : refused) {
        SettingsStore store(dir_.file("config/Tamarquill.conf"));
        store.saveSetting("Width", r.width);
        store.saveSetting("Height", r.height);
        auto& again = open();
        EXPECT_EQ(again.size(), again.designedSize()) << r.width << "x" << r.height;
        // Two thirds of the designed size, or a little more where every menu caption needs it.
        EXPECT_EQ(again.minimumHeight(), again.designedSize().height() * 2 / 3);
        EXPECT_GE(again.minimumWidth(), again.designedSize().width() * 2 / 3);
        EXPECT_LE(again.minimumWidth(), again.designedSize().width() * 3 / 4);
        window_.reset();
    }
}

TEST(WindowProgram, OpensWhatTheCommandLineGivesAndRefusesASecondCopy) {
    TempDir dir;
    // A file whose name starts with "-" must come after "--" so it is not read as an option.
    dir.write("-odd.kvd", "");
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.file("config"),
                                          "XDG_RUNTIME_DIR=" + dir.path(), "QT_QPA_PLATFORM=offscreen"};
    const std::string window = brindlecor::testing::programPath("tamarquill-window");
    // The command line hands its options and file on to the window: a file named like an option, in the
    // current folder, after "--".
    const int localPort = brindlecor::testing::freePort(true);
    // env -C starts the program in the temporary folder, with the settings and runtime folders
    // there and no real display.
    BackgroundProgram first("/usr/bin/env", [&] {
        std::vector<std::string> a{"-C", dir.path()};
        a.insert(a.end(), env.begin(), env.end());
        a.push_back(brindlecor::testing::programPath("tamarquill"));
        a.insert(a.end(), {"--local-port", std::to_string(localPort), "--", "-odd.kvd"});
        return a;
    }());
    // The first copy holds its lock once it runs.
    const std::string lock = dir.file("tamarquill.lock");
    // A failed non-blocking flock means another process holds the lock. The open fails until the
    // file exists.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const int fd = ::open(lock.c_str(), O_RDWR);
            if (fd < 0) return false;
            const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
            ::close(fd);
            return held;
        },
        10000));
    const std::string conf = dir.file("config/Tamarquill.conf");
    // The relative name is resolved against the current folder and saved as recent file 1.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return SettingsStore(conf).getSetting("EditFile1", "") == dir.file("-odd.kvd"); }, 10000))
        << first.err();
    // The first copy holds its local UDP port.
    EXPECT_FALSE(brindlecor::testing::udpPortFree(localPort));
    // The second copy is given a different free port, so its refusal can only come from the lock,
    // not from a port clash.
    BackgroundProgram second("/usr/bin/env", [&] {
        std::vector<std::string> a(env);
        a.push_back(window);
        a.push_back("--local-port=" + std::to_string(brindlecor::testing::freePort(true)));
        return a;
    }());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return second.err().find("Another copy of Tamarquill is running") != std::string::npos; },
        10000))
        << second.err();
    second.stop();
    // The refused copy leaves the first one running.
    EXPECT_TRUE(first.running());
    first.stop();

    // With every display variable removed, the program exits with status 1 and names what is
    // missing.
    const auto bare = brindlecor::testing::runProgram(
        "/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                         brindlecor::testing::programPath("tamarquill")});
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(
        bare.err,
        "tamarquill: cannot open a window: no display (set DISPLAY or run a command such as 'tamarquill "
        "make')\n");
}

}  // namespace
}  // namespace brindlecor::builder
