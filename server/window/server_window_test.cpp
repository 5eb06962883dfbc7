// The server's window as a user meets it: started on a settings folder of the test's own with free ports,
// driven through its actions and shortcuts with every box answered as a user would, read back through its
// widgets, the accessibility interface and the settings file; visitors, datagrams and a host controller on a
// pseudo-terminal come from the test.
#include "server/window/server_window.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <future>
#include <regex>

#include "common/format/image_layout.h"
#include "common/settings/settings_store.h"
#include "server/emulation/image_fixture.h"
#include "tests/support/loopback.h"
#include "tests/support/modal_answers.h"
#include "tests/support/program.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/qt_application.h"

namespace brindlecor::server {
namespace {

using brindlecor::testing::ModalAnswers;
using brindlecor::testing::PseudoTerminal;
using brindlecor::testing::TempDir;
using brindlecor::testing::udpPortFree;
namespace img = brindlecor::image;

// gtest takes ownership of the environment and sets it up once before any test of this binary
// runs; the pointer is kept only so that the registration happens during static initialization.
[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new brindlecor::testing::QtApplication("brindlecorpc_window_tests"));

// An image whose byte object "temp" at RAM 0x40 starts at the given value, with a page that shows it.
std::string image(uint8_t temp) {
    // The page file holds an expression bound to the object at 0x40; the tests only rely on what
    // it yields, so image(25) serves "Temp: 25 C" at "/" and "25\r\n" at "/temp".
    return brindlecor::testing::ImageFixture()
        .ram(0x40, std::string(1, static_cast<char>(temp)))
        .object("temp", 0x40, 1, img::kObjectEntry | img::kTypeByte)
        .file("index.htm", img::kFilePage, "Temp: ^\x83\x40\x00\x98 C")
        .text();
}

// The server answers on this thread: what blocks (a request, a host waiting for a reply) runs beside it
// while the events are served here.
template <typename Work>
auto whileServing(Work work) {
    // std::launch::async forces a thread of its own, so the work runs while this thread serves the
    // window's events in qWaitFor. A deferred launch would run it only inside get(), on this
    // thread, with no events served, and a request would wait forever.
    auto result = std::async(std::launch::async, work);
    // qWaitFor processes events between polls of the zero-second wait_for, for up to 20000 ms. On
    // a timeout the expectation fails, but get() below still waits for the work to end.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
    // get() gives the work's value, or rethrows what the work threw.
    return result.get();
}

// Every HTTP request to the window goes through here, because the server that answers it lives on
// this thread.
std::string get(int port, const std::string& target) {
    return whileServing([=] { return brindlecor::testing::httpGet(port, target); });
}

// A TCP port held by the test on every interface, so that the window cannot listen on it.
class HeldPort {
  public:
    // The address is in host order; the default INADDR_ANY holds the port on all interfaces, and
    // the loopback test passes one address so that only that interface is taken.
    explicit HeldPort(uint32_t address = INADDR_ANY) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // htonl because sockaddr_in wants network order; the loopback test builds its host-order
        // argument with ntohl from inet_pton's result.
        a.sin_addr.s_addr = htonl(address);
        // sin_port is left 0 so the kernel picks a free port, which getsockname reads back below.
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 1);
        socklen_t length = sizeof a;
        // length is in and out: the size of the buffer, then the size written.
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
    }
    // Closing the socket frees the port when the HeldPort leaves scope, which ends each test that
    // holds one.
    ~HeldPort() { ::close(fd_); }
    int port() const { return port_; }

  private:
    // Declared before port_, so it is set in the initializer list and can be used in the
    // constructor body.
    int fd_;
    int port_ = 0;
};

// Stands in for the desktop's URL handler.
class UrlCatcher : public QObject {
    Q_OBJECT

  public:
    // Every URL the handler received, in the order it got them; BrowserOpensTheServersOwnAddress
    // compares the whole list.
    QStringList urls;

  public slots:
    // QDesktopServices::setUrlHandler is given this slot by its name "open" and calls it with the
    // URL in place of the desktop.
    void open(const QUrl& url) { urls << url.toString(); }
};

// Each test owns a TempDir that is both HOME and the config folder, so the window's settings file
// is config/BrindlecorPC.conf inside it, which is the file that store() reads.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The environment is set before any window is built, so both the settings file and the
        // home folder that the Open dialog starts in resolve inside dir_.
        qputenv("XDG_CONFIG_HOME", dir_.file("config").c_str());
        qputenv("HOME", dir_.path().c_str());
        // Each service gets a free port of its own, so tests can run beside other programs;
        // httpPortGiven marks the HTTP port as given, as --http-port does.
        options_.httpPort = static_cast<uint16_t>(brindlecor::testing::freePort());
        options_.httpPortGiven = true;
        options_.pageHeaders = PageHeaderMode::Off;
        // The four UDP services take ports from freePort(true); udpPortFree later tells from them
        // whether the window has bound its sockets.
        options_.downloadPort = static_cast<uint16_t>(brindlecor::testing::freePort(true));
        options_.namePort = static_cast<uint16_t>(brindlecor::testing::freePort(true));
        options_.ramPort = static_cast<uint16_t>(brindlecor::testing::freePort(true));
        options_.datagramPort = static_cast<uint16_t>(brindlecor::testing::freePort(true));
        // Every test starts with site/a.kvb, whose temp is 25.
        dir_.write("site/a.kvb", image(25));
    }
    // The window is destroyed before dir_, the folder whose settings and images it uses.
    void TearDown() override { window_.reset(); }

    // Assigning to window_ destroys any earlier window first. startup() places the window at its
    // designed size and runs the session's start-up, which is where a saved Comm port opens or a
    // settings warning shows.
    ServerWindow& open() {
        window_ = std::make_unique<ServerWindow>(options_);
        window_->startup();
        window_->show();
        return *window_;
    }
    // Shortcuts reach the active window only.
    void activate() {
        // A window must be active before a keyClick can reach its shortcuts; the ASSERT ends only
        // this helper, not the test.
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    QAction* action(const QString& name) {
        // Names are the object names given in buildMenus, such as mnuOpen, mnuCOMM1 or mnuObjects.
        QAction* a = window_->action(name);
        EXPECT_NE(a, nullptr) << name.toStdString();
        return a;
    }
    // Text1..Text3 are the object names that buildControls gives the address, visitor and count
    // boxes.
    QString text(int box) {
        return window_->findChild<QLineEdit*>(QStringLiteral("Text%1").arg(box))->text();
    }
    QString panel() { return window_->findChild<QLabel*>("SBPanel1")->text(); }
    // Each call builds a new store on the file, so each read sees what the window saved last.
    SettingsStore store() { return SettingsStore(dir_.file("config/BrindlecorPC.conf")); }
    // "<absent>" tells a missing key from an empty value; the Comm steps expect it after a port is
    // unchecked.
    std::string setting(const char* key) { return store().getSetting(key, "<absent>"); }
    void save(const char* key, const std::string& value) { ASSERT_TRUE(store().saveSetting(key, value)); }
    // Text1 holds this address once the server listens on the computer's own address; the loopback
    // fallback shows localhost instead.
    QString address() {
        return "http://" + QString::fromStdString(ServerWindowSession::localAddress()) + ":" +
               QString::number(options_.httpPort);
    }
    // The Comm menu opens, as a click or Alt+C opens it, and closes again.
    void openCommMenu() {
        // popup emits aboutToShow, which buildMenus connects to the mnuCOMMs trigger, so
        // processEvents lets the session look at the ports before the menu hides again.
        auto* menu = window_->findChild<QMenu*>("mnuCOMMs");
        menu->popup(window_->mapToGlobal(QPoint(0, 0)));
        QApplication::processEvents();
        menu->hide();
    }
    // The check marks of COM1..COM4, in menu order.
    std::vector<bool> commChecks() {
        std::vector<bool> out;
        for (int i = 1; i <= 4; ++i) out.push_back(action(QString("mnuCOMM%1").arg(i))->isChecked());
        return out;
    }

    TempDir dir_;
    ServeOptions options_;
    std::unique_ptr<ServerWindow> window_;
};

// One pass over everything the window shows before an image is opened: captions, menu order,
// boxes, size, and no socket yet.
TEST_F(WindowTest, StartsAsDesigned) {
    auto& w = open();
    EXPECT_EQ(w.objectName(), "Form1");
    const std::vector<std::pair<const char*, const char*>> captions = {
        {"mnuFile", "&File"},   {"mnuOpen", "&Open"},
        {"mnuExit", "E&xit"},   {"mnuBrowser", "&Browser"},
        {"mnuCOMMs", "&Comm"},  {"mnuCOMM1", "COM&1"},
        {"mnuCOMM2", "COM&2"},  {"mnuCOMM3", "COM&3"},
        {"mnuCOMM4", "COM&4"},  {"mnuReload", "&Reload"},
        {"mnuAbout", "&About"}, {"mnuVersion", "BrindlecorPC(tm) Version 1.1 Build #3"},
    };
    for (const auto& [name, caption] : captions) EXPECT_EQ(action(name)->text(), caption) << name;
    EXPECT_FALSE(action("mnuBrowser")->isEnabled());
    EXPECT_FALSE(action("mnuReload")->isEnabled());
    for (int i = 1; i <= 4; ++i) {
        EXPECT_FALSE(action(QString("mnuPrevFiles%1").arg(i))->isVisible()) << i;
        QAction* com = action(QString("mnuCOMM%1").arg(i));
        EXPECT_TRUE(com->isCheckable() && !com->isChecked()) << i;
        EXPECT_EQ(com->statusTip(), QString("/dev/ttyS%1").arg(i - 1));
    }

    QStringList bar, file;
    for (QAction* a : w.menuBar()->actions()) bar << a->objectName();
    // mnuObjects is added by buildMenus after the designed tree is built, so it is always last in
    // the bar.
    EXPECT_EQ(bar.join(","), "mnuFile,mnuBrowser,mnuCOMMs,mnuReload,mnuAbout,mnuObjects")
        << "the objects panel's command after every designed one";
    for (QAction* a : w.findChild<QMenu*>("mnuFile")->actions())
        file << (a->isSeparator() ? QString("-") : a->objectName());
    EXPECT_EQ(file.join(","), "mnuOpen,-,mnuPrevFiles1,mnuPrevFiles2,mnuPrevFiles3,mnuPrevFiles4,-,mnuExit");

    // Each box is named by its label; the status bar's panel is a label.
    const char* labels[] = {"My Address:", "Last Visitor:", "Access Count:"};
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(w.findChild<QLabel*>(QString("Label%1").arg(i))->text(), labels[i - 1]);
        auto* box = w.findChild<QLineEdit*>(QString("Text%1").arg(i));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), labels[i - 1]);
        EXPECT_EQ(text(i), "");
    }
    EXPECT_EQ(panel(), "");
    EXPECT_NE(w.statusBar()->objectName(), "");
    EXPECT_EQ(w.statusBar()->objectName(), "SB");
    // designedSize() is kDesignedSize, 420 by 168, set by placeAtStartup.
    EXPECT_EQ(w.size(), w.designedSize());
    // The designed size is where it starts; a wider window gives its boxes the room.
    const int boxWidth = w.findChild<QLineEdit*>("Text1")->width();
    // Only column 1 stretches, so the 180 pixels the window gains in width, from 420 to 600, all
    // go to the boxes, which is why Text1 grows by exactly 180.
    w.resize(600, 400);
    QApplication::processEvents();
    EXPECT_EQ(w.size(), QSize(600, 400));
    EXPECT_EQ(w.findChild<QLineEdit*>("Text1")->width(), boxWidth + 180);
    EXPECT_FALSE(w.windowIcon().isNull());
    // connectTo gives -1 when nothing listens on the HTTP port.
    EXPECT_TRUE(udpPortFree(options_.downloadPort)) << "nothing is bound before an image is opened";
    EXPECT_EQ(brindlecor::testing::connectTo(options_.httpPort), -1);
}

TEST_F(WindowTest, LaysOutAtEverySizeFromItsMinimum) {
    auto& w = open();
    const auto boxes = [&] {
        std::vector<QLineEdit*> out;
        for (int i = 1; i <= 3; ++i) out.push_back(w.findChild<QLineEdit*>(QString("Text%1").arg(i)));
        return out;
    };
    // At the designed width of 420 this asks for a minimum width of at least 280.
    EXPECT_GE(w.minimumWidth(), w.designedSize().width() * 2 / 3);
    w.resize(w.minimumSize());
    QApplication::processEvents();
    EXPECT_EQ(w.size(), w.minimumSize());
    // Every box at least a line high, every menu caption inside the bar (none behind its extension).
    for (QLineEdit* box : boxes())
        EXPECT_GE(box->height(), box->minimumSizeHint().height()) << box->objectName().toStdString();
    QMenuBar* bar = w.menuBar();
    // A caption moved into the bar's extension would have an empty or outside geometry.
    for (QAction* a : bar->actions()) {
        const QRect at = bar->actionGeometry(a);
        EXPECT_TRUE(!at.isEmpty() && bar->rect().contains(at))
            << a->text().toStdString() << " at " << at.x() << "+" << at.width() << " in " << bar->width();
    }
    // Taller, the boxes take the height.
    const int before = boxes()[0]->height();
    // The three boxes have expanding vertical policies, so the 90 extra pixels are split among
    // them, about 30 each; the test asks for at least 25.
    w.resize(w.minimumWidth(), w.minimumHeight() + 90);
    QApplication::processEvents();
    for (QLineEdit* box : boxes()) EXPECT_GE(box->height(), before + 25) << box->objectName().toStdString();
}

TEST_F(WindowTest, OpenDialogAndRecentImages) {
    // Four more images, one whose extension is in capitals, and a text file that is neither opened
    // nor dropped as an image.
    for (const char* name : {"b", "c", "d", "e"}) dir_.write(std::string("site/") + name + ".kvb", image(25));
    dir_.write("site/x.KVB", image(25));
    dir_.write("site/notes.txt", "");
    auto& w = open();
    ModalAnswers answers;
    QStringList filters, patterns;
    QString folder;
    // The answer checks the dialog before choosing a.kvb: its filters, its starting folder, and
    // the patterns of the model that lists the files.
    answers.add(brindlecor::testing::chooseFile(
        QString::fromStdString(dir_.file("site/a.kvb")), [&](QFileDialog* dialog) {
            filters = dialog->nameFilters();
            folder = dialog->directory().absolutePath();
            patterns = dialog->findChild<QFileSystemModel*>()->nameFilters();
        }));
    action("mnuOpen")->trigger();
    // The filter shows *.KVB while the model holds both cases, so lowercase files are listed too.
    EXPECT_EQ(filters.join("|"), "Brindlecor Binary Files (*.KVB)|All Files (*.*)");
    // With no image yet the dialog starts in the home folder, which is dir_ because HOME points
    // there.
    EXPECT_EQ(folder, QString::fromStdString(dir_.path())) << "the home folder without an image";
    EXPECT_TRUE(patterns.contains("*.kvb") && patterns.contains("*.KVB")) << patterns.join(" ").toStdString();
    EXPECT_EQ(w.session().imagePath(), dir_.file("site/a.kvb"));
    EXPECT_EQ(panel().toStdString(), dir_.file("site/a.kvb"));
    EXPECT_EQ(text(1), address());
    EXPECT_TRUE(action("mnuBrowser")->isEnabled());
    EXPECT_TRUE(action("mnuReload")->isEnabled());
    EXPECT_EQ(get(options_.httpPort, "/"), "Temp: 25 C");
    // Opening an image binds all four UDP services; before, they were free.
    EXPECT_FALSE(udpPortFree(options_.downloadPort));
    EXPECT_FALSE(udpPortFree(options_.namePort));
    EXPECT_FALSE(udpPortFree(options_.ramPort));
    EXPECT_FALSE(udpPortFree(options_.datagramPort));

    // The next Open starts in the folder of the image; Ctrl+O is Open, and a cancel changes nothing.
    activate();
    // No answer is queued for this dialog, so ModalAnswers closes it as a cancel and the image
    // stays a.kvb; the count 2 shows it opened.
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(answers.seen.size(), 2u);
    answers.add(
        brindlecor::testing::chooseFile(QString::fromStdString(dir_.file("site/b.kvb")),
                                        [&](QFileDialog* d) { folder = d->directory().absolutePath(); }));
    action("mnuOpen")->trigger();
    EXPECT_EQ(folder.toStdString(), dir_.file("site"));

    // The list rules, step by step: (what is opened, the list afterwards by letter).
    const auto path = [&](char c) { return dir_.file(std::string("site/") + c + ".kvb"); };
    struct Step {
        char open;  // a letter, or the number of a recent entry
        const char* list;
    } steps[] = {{'c', "cba-"}, {'d', "dcba"}, {'2', "cdba"}, {'1', "cdba"},
                 {'4', "acdb"}, {'e', "eacd"}, {'e', "eacd"}, {'3', "cead"}};
    for (const Step& s : steps) {
        if (s.open >= '1' && s.open <= '4')
            action(QString("mnuPrevFiles%1").arg(s.open))->trigger();
        else
            w.openFromOutside(QString::fromStdString(path(s.open)));
        std::string list;
        // The letter sits five characters from the end, before ".kvb"; an empty slot reads as "-".
        for (const std::string& p : w.session().recentImages()) list += p.empty() ? '-' : p[p.size() - 5];
        EXPECT_EQ(list, s.list) << "after " << s.open;
        // EditFile1..EditFile4 follow the list slot by slot, and an empty slot is saved as "".
        EXPECT_EQ(setting("EditFile1"), path(s.list[0])) << "after " << s.open;
        EXPECT_EQ(setting("EditFile4"), s.list[3] == '-' ? "" : path(s.list[3])) << "after " << s.open;
    }
    // Each caption has its number as the access key, then the path written relative.
    EXPECT_EQ(action("mnuPrevFiles1")->text().toStdString(), "&1 ../site/c.kvb");
    EXPECT_EQ(action("mnuPrevFiles4")->text().toStdString(), "&4 ../site/d.kvb");
    EXPECT_TRUE(action("mnuPrevFiles4")->isVisible());

    // A dropped image opens as Open does; a dropped text file is refused.
    QMimeData data;
    // The drag is built with a local file URL, as a file manager sends it.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir_.file("site/x.KVB")))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    // Accepting the enter event is what lets a drop happen; the uppercase .KVB is accepted.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    EXPECT_EQ(w.session().imagePath(), dir_.file("site/x.KVB"));
    QMimeData notes;
    notes.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir_.file("site/notes.txt")))});
    // The text file is refused when the drag enters, before any drop.
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &notes, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &refused);
    EXPECT_FALSE(refused.isAccepted());

    // A recent image that is gone is reported and changes nothing: the old image goes on serving.
    std::filesystem::remove(path('c'));
    action("mnuPrevFiles2")->trigger();
    // Four boxes so far: the a.kvb dialog, the cancelled one, the b.kvb dialog and this error.
    ASSERT_EQ(answers.seen.size(), 4u);
    EXPECT_EQ(answers.seen.back().toStdString(),
              "BrindlecorPC Error|Cannot open image file " + path('c') + ": No such file or directory");
    EXPECT_EQ(answers.icons.back(), QMessageBox::Critical);
    EXPECT_EQ(w.session().imagePath(), dir_.file("site/x.KVB"));
    // The failed open leaves the list alone, so c keeps its slot.
    EXPECT_EQ(setting("EditFile2"), path('c'));
    EXPECT_EQ(get(options_.httpPort, "/temp"), "25\r\n");
}

// HeldPort takes the HTTP port on every interface, so the server cannot bind anywhere.
TEST_F(WindowTest, ListenFailureAndTheLoopbackFallback) {
    HeldPort held;
    options_.httpPort = static_cast<uint16_t>(held.port());
    auto& w = open();
    ModalAnswers answers;
    w.openFromOutside(QString::fromStdString(dir_.file("site/a.kvb")));
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0], "BrindlecorPC Error|Winsock Error - Cannot Listen");
    EXPECT_EQ(answers.icons[0], QMessageBox::Critical);
    auto* why = w.findChild<QLabel*>("ListenProblem");
    EXPECT_TRUE(why->isVisible());
    // Short enough to stand beside the path; what a user of the window can do is its tool tip.
    EXPECT_EQ(why->text().toStdString(), "port " + std::to_string(held.port()) + ": address in use");
    // The label stands beside the image path in the status bar, so it must leave room for it.
    EXPECT_LE(why->sizeHint().width(), w.width() / 2);
    EXPECT_EQ(why->toolTip().toStdString(),
              "Another program listens on port " + std::to_string(held.port()) +
                  " of this computer: close it and open the image again, or choose another port with the "
                  "setting HttpPort in the section Config of " +
                  dir_.file("config/BrindlecorPC.conf") +
                  " and start the window again (or start it with --http-port N).");
    // The image is still recorded in the panel and the recent list; only the address box, Browser
    // and Reload show that nothing is served.
    EXPECT_EQ(text(1), "");
    EXPECT_EQ(panel().toStdString(), dir_.file("site/a.kvb"));
    EXPECT_EQ(setting("EditFile1"), dir_.file("site/a.kvb"));
    EXPECT_FALSE(action("mnuBrowser")->isEnabled());
    EXPECT_FALSE(action("mnuReload")->isEnabled());
    EXPECT_TRUE(udpPortFree(options_.downloadPort)) << "no UDP socket is bound";
    // The first window goes before the second case, so its settings and the held port's test end.
    window_.reset();

    // Every interface refused, because another program holds the port on this computer's own address:
    // the loopback address still takes it.
    const std::string local = ServerWindowSession::localAddress();
    // With only the loopback address there is no second interface to hold apart from it.
    if (local == "127.0.0.1") GTEST_SKIP() << "no address but the loopback one";
    in_addr a{};
    // inet_pton writes network order; ntohl turns it into the host order HeldPort takes.
    inet_pton(AF_INET, local.c_str(), &a);
    // Only the computer's own address is taken, so the bind on all interfaces fails while the
    // loopback bind still succeeds.
    HeldPort outside(ntohl(a.s_addr));
    options_.httpPort = static_cast<uint16_t>(outside.port());
    open().openFromOutside(QString::fromStdString(dir_.file("site/a.kvb")));
    EXPECT_EQ(text(1), "http://localhost:" + QString::number(outside.port()));
    EXPECT_EQ(get(outside.port(), "/"), "Temp: 25 C");
    EXPECT_TRUE(action("mnuBrowser")->isEnabled());
}

TEST_F(WindowTest, AFileThatIsNoImageIsRefusedAndTheOldImageKeepsServing) {
    auto& w = open();
    ModalAnswers answers;
    w.openFromOutside(QString::fromStdString(dir_.file("site/a.kvb")));
    ASSERT_EQ(get(options_.httpPort, "/"), "Temp: 25 C");
    // A definitions text, an image cut short, and an empty file: three ways a file fails to be an
    // image.
    dir_.write("defs.kvd", "$sitepath \"site\"\r\n$sitefile \"out.kvb\"\r\ntemp db 21\r\n");
    dir_.write("cut.kvb", image(26).substr(0, 0x508));  // ends after the object entry
    dir_.write("empty.kvb", "");
    const struct {
        const char* file;
        const char* why;
    } cases[] = {
        {"defs.kvd", " is not a flash image: "},
        {"cut.kvb", " is not a flash image: no directory terminator"},
        {"empty.kvb", " is empty, not a flash image"},
    };
    // Each refused file leaves everything as a.kvb set it: path, panel, first recent entry and the
    // page served.
    for (const auto& c : cases) {
        const std::string path = dir_.file(c.file);
        w.openFromOutside(QString::fromStdString(path));
        ASSERT_FALSE(answers.seen.empty());
        EXPECT_TRUE(answers.seen.back().startsWith(
            QString::fromStdString("BrindlecorPC Error|Image file " + path + c.why)))
            << answers.seen.back().toStdString();
        EXPECT_EQ(answers.icons.back(), QMessageBox::Critical);
        EXPECT_EQ(w.session().imagePath(), dir_.file("site/a.kvb"));
        EXPECT_EQ(panel().toStdString(), dir_.file("site/a.kvb"));
        EXPECT_EQ(setting("EditFile1"), dir_.file("site/a.kvb"));
        EXPECT_EQ(get(options_.httpPort, "/"), "Temp: 25 C") << c.file;
    }
    // Exactly one box per refused file, with nothing shown twice.
    EXPECT_EQ(answers.seen.size(), 3u);
}

TEST_F(WindowTest, ARecentImageWithAnAmpersandReadsExactly) {
    auto& w = open();
    dir_.write("R&D/a&b.kvb", image(25));
    w.openFromOutside(QString::fromStdString(dir_.file("R&D/a&b.kvb")));
    QAction* recent = action("mnuPrevFiles1");
    // Every ampersand of the path is doubled, so only the "&1" access key is one.
    EXPECT_EQ(recent->text(), "&1 ../R&&D/a&&b.kvb") << "only the designed access key is one";
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(w.findChild<QMenu*>("mnuFile"));
    QStringList read;
    // Screen readers get the name without access keys, so the path reads with single ampersands.
    for (int i = 0; menu && i < menu->childCount(); ++i) read << menu->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(read.contains("1 ../R&D/a&b.kvb")) << read.join("|").toStdString();
}

TEST_F(WindowTest, VisitorsAndDatagramsShowAtOnce) {
    auto& w = open();
    w.openFromOutside(QString::fromStdString(dir_.file("site/a.kvb")));
    // Text3 shows a time hh:mm:ss, six spaces, then the count; count() returns the count, or the
    // whole text in quotes when the format differs, so a failure shows what was there.
    const std::regex stamp(R"(\d\d:\d\d:\d\d {6}(\d+))");
    const auto count = [&]() -> std::string {
        std::smatch m;
        const std::string t = text(3).toStdString();
        return std::regex_match(t, m, stamp) ? m[1].str() : "'" + t + "'";
    };
    EXPECT_EQ(get(options_.httpPort, "/"), "Temp: 25 C");
    // The visitor box shows the address of the last HTTP client, which is loopback here.
    EXPECT_EQ(text(2), "127.0.0.1");
    EXPECT_EQ(count(), "1");

    // (port, datagram, the access count afterwards, whether it is answered)
    brindlecor::testing::UdpPeer peer;
    struct Case {
        int port;
        std::string datagram;
        const char* count;
        bool answered;
    } cases[] = {
        {options_.namePort, "?", "2", true},
        {options_.downloadPort, "<<brindlecor startup>>", "3", false},
        {options_.ramPort, std::string("\x01\xFE\x40\x00\x1E", 5), "3", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(peer.sendTo(c.port, c.datagram));
        if (c.answered) {
            // receive() blocks until the reply comes, and the reply is sent on this thread, so it
            // runs beside the event loop.
            EXPECT_TRUE(whileServing([&] { return peer.receive(); })) << c.port;
        }
        // The count changes only as the events are served, so the test waits for it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return count() == c.count; }, 5000)) << count();
    }
    EXPECT_EQ(get(options_.httpPort, "/temp"), "30\r\n") << "the RAM write service wrote 30";
    // The GET above is the fourth access.
    EXPECT_EQ(count(), "4");
}

TEST_F(WindowTest, ReloadReadsTheFileAgain) {
    auto& w = open();
    ModalAnswers answers;
    w.openFromOutside(QString::fromStdString(dir_.file("site/a.kvb")));
    dir_.write("site/a.kvb", image(30));
    // The device keeps the bytes it loaded, so the changed file shows only after Reload.
    EXPECT_EQ(get(options_.httpPort, "/temp"), "25\r\n");
    action("mnuReload")->trigger();
    EXPECT_EQ(get(options_.httpPort, "/temp"), "30\r\n");
    dir_.write("site/a.kvb", image(31));
    activate();
    // F5 is the shortcut set in buildMenus; it needs the window active.
    QTest::keyClick(&w, Qt::Key_F5);
    EXPECT_EQ(get(options_.httpPort, "/temp"), "31\r\n") << "F5 is Reload";

    // A file grown too big is reported and the device keeps what it had; a file that is gone is no reload.
    dir_.write("site/a.kvb", std::string(49153, '\xFF'));
    action("mnuReload")->trigger();
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_TRUE(answers.seen[0].startsWith("BrindlecorPC Error|Image file "))
        << answers.seen[0].toStdString();
    std::filesystem::remove(dir_.file("site/a.kvb"));
    // A reload of a file that is gone shows no box: the count stays 1 and the device keeps 31.
    action("mnuReload")->trigger();
    EXPECT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(get(options_.httpPort, "/temp"), "31\r\n");
}

TEST_F(WindowTest, CommMenuProbesSelectsAndForgetsPorts) {
    PseudoTerminal first, second;
    ASSERT_TRUE(first.ok() && second.ok());
    dir_.write("not-a-tty", "");
    // Two pseudo-terminals that open, a path that does not exist, and a regular file that is not a
    // terminal.
    const std::string paths[] = {first.slavePath(), second.slavePath(), dir_.file("missing"),
                                 dir_.file("not-a-tty")};
    // The device paths are saved before the window starts, since it reads them from the settings.
    for (int i = 0; i < 4; ++i) save(("CommDevice" + std::to_string(i + 1)).c_str(), paths[i]);
    auto& w = open();
    ModalAnswers answers;
    openCommMenu();
    for (int i = 1; i <= 4; ++i) {
        // Opening the menu probes the ports: only the two terminals are enabled, and each entry's
        // status tip is its device path.
        EXPECT_EQ(action(QString("mnuCOMM%1").arg(i))->isEnabled(), i <= 2) << i;
        EXPECT_EQ(action(QString("mnuCOMM%1").arg(i))->statusTip().toStdString(), paths[i - 1]);
    }

    // (the entry chosen, the check marks afterwards, "CommPort" afterwards)
    struct Step {
        int entry;
        std::vector<bool> checks;
        const char* saved;
    } steps[] = {
        {1, {true, false, false, false}, "1"},
        {2, {false, true, false, false}, "2"},
        {2, {false, false, false, false}, "<absent>"},
        {1, {true, false, false, false}, "1"},
    };
    for (const Step& s : steps) {
        action(QString("mnuCOMM%1").arg(s.entry))->trigger();
        EXPECT_EQ(commChecks(), s.checks) << "after COM" << s.entry;
        EXPECT_EQ(setting("CommPort"), s.saved) << "after COM" << s.entry;
    }
    // The last step left COM1 checked, so the window has the first terminal open.
    ASSERT_TRUE(first.waitUntilOpened());
    // The host reads RAM through the port once an image is loaded; the reset at the open keeps the port.
    w.openFromOutside(QString::fromStdString(dir_.file("site/a.kvb")));
    EXPECT_EQ(commChecks(), (std::vector<bool>{true, false, false, false}));
    first.write(std::string("\xC0\x40", 2));
    // The host's request reads RAM, and the one byte back is the image's temp, 25.
    EXPECT_EQ(whileServing([&] { return first.read(1); }), std::string(1, 25));
    // Opening the menu leaves the open port open and checked.
    openCommMenu();
    EXPECT_TRUE(action("mnuCOMM1")->isEnabled());
    EXPECT_EQ(commChecks(), (std::vector<bool>{true, false, false, false}));
    first.write(std::string("\xC0\x40", 2));
    EXPECT_EQ(whileServing([&] { return first.read(1); }), std::string(1, 25));
    EXPECT_TRUE(answers.seen.empty());

    // A port that will not open: the warning, and the port that was open stays closed.
    save("CommDevice2", dir_.file("missing"));
    action("mnuCOMM2")->trigger();
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0], "BrindlecorPC|COM2 Not Available");
    EXPECT_EQ(answers.icons[0], QMessageBox::Warning);
    EXPECT_EQ(commChecks(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(setting("CommPort"), "1") << "the setting is only changed by a port that opens";

    // The next start opens the saved port, or warns when it cannot.
    window_.reset();
    // The new window reads CommPort 1 and opens the first terminal again.
    open();
    EXPECT_EQ(commChecks(), (std::vector<bool>{true, false, false, false}));
    window_.reset();
    // COM3 names the missing path, so start-up warns; answers lives across both windows, so this
    // is its second box.
    save("CommPort", "3");
    open();
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[1], "BrindlecorPC|COM3 Not Available");
}

// Where the settings file may ask for protection in a line it cannot read, the window serves protected
// and says so; a line that names another key only goes to stderr.
TEST_F(WindowTest, ProtectionStaysOnWhenTheSettingsMayAskForIt) {
    const std::string file = dir_.file("config/BrindlecorPC.conf");
    struct Case {
        const char* text;
        bool warned;
    } cases[] = {{"[Config]\nthis is not a setting\n", true}, {"Top=1\n[config]\n", false}};
    for (const auto& c : cases) {
        dir_.write("config/BrindlecorPC.conf", c.text);
        ModalAnswers answers;
        // ModalAnswers exists before the window, so the box shown at start-up is answered.
        auto& w = open();
        EXPECT_EQ(w.session().device().runtime().options().requirePasswords, c.warned) << c.text;
        if (!c.warned) {
            EXPECT_TRUE(answers.seen.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].toStdString(),
                  "BrindlecorPC|settings file " + file +
                      ", line 2: neither KEY=VALUE, a [section] nor a comment: \"this is not a setting\"\n\n"
                      "RequirePasswords cannot be read from " +
                      file + ", so password protection is on for this run.");
        EXPECT_EQ(answers.icons[0], QMessageBox::Warning);
        // The next case needs a new window to read the rewritten file.
        window_.reset();
    }
}

TEST_F(WindowTest, BrowserOpensTheServersOwnAddress) {
    auto& w = open();
    w.openFromOutside(QString::fromStdString(dir_.file("site/a.kvb")));
    ModalAnswers answers;
    // Without a URL handler (the offscreen platform has none) a box says so and the window goes on.
    action("mnuBrowser")->trigger();
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0], "BrindlecorPC|Browser Not Found");
    EXPECT_TRUE(w.isVisible());

    UrlCatcher catcher;
    // The catcher takes http URLs through its open slot in place of the desktop.
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    action("mnuBrowser")->trigger();
    // The handler is unset before the catcher, a local, is destroyed.
    QDesktopServices::unsetUrlHandler("http");
    // Browser opens localhost with a trailing slash, not the address shown in Text1.
    EXPECT_EQ(catcher.urls, QStringList{"http://localhost:" + QString::number(options_.httpPort) + "/"});
    EXPECT_EQ(answers.seen.size(), 1u);
}

TEST_F(WindowTest, PositionIsRememberedWithinTheScreen) {
    struct Case {
        const char* top;
        const char* left;
        QPoint expected;
    } cases[] = {{"20", "30", {30, 20}}, {"5000", "30", {30, 0}}, {"20", "-50", {0, 20}}, {"x", "", {0, 0}}};
    for (const auto& c : cases) {
        save("Top", c.top);
        save("Left", c.left);
        auto& w = open();
        EXPECT_EQ(w.frameGeometry().topLeft(), c.expected) << c.top << "," << c.left;
        window_.reset();
    }
    auto& w = open();
    // Top 0 is the screen's edge; closing saves it because closeEvent saves with SaveRule::Always.
    w.move(40, 0);
    w.close();
    EXPECT_EQ(setting("Top"), "0") << "every exit saves the position, at the top edge too";
    EXPECT_EQ(setting("Left"), "40");
    window_.reset();
    // Exit saves the position and closes every socket.
    auto& second = open();
    second.openFromOutside(QString::fromStdString(dir_.file("site/a.kvb")));
    second.move(41, 17);
    QApplication::processEvents();
    EXPECT_FALSE(udpPortFree(options_.namePort));
    activate();
    // Ctrl+Q is Exit, which closes the window; closeEvent saves the position and shuts the
    // session, freeing every port.
    QTest::keyClick(&second, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(second.isVisible());
    EXPECT_EQ(setting("Top"), "17");
    EXPECT_EQ(setting("Left"), "41");
    EXPECT_EQ(brindlecor::testing::connectTo(options_.httpPort), -1);
    EXPECT_TRUE(udpPortFree(options_.downloadPort));
    EXPECT_TRUE(udpPortFree(options_.namePort));
}

TEST(WindowProgram, OpensAnImageFromTheCommandLineAndNeedsADisplay) {
    TempDir dir;
    dir.write("site.kvb", image(25));
    // With no option the program uses HttpPort from the settings file.
    const int settingPort = brindlecor::testing::freePort();
    SettingsStore settings(dir.file("config/BrindlecorPC.conf"));
    settings.saveSetting("HttpPort", std::to_string(settingPort));
    settings.saveSetting("PageHeaders", "off");
    // The offscreen platform lets the program open a window with no display.
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.file("config"),
                                          "QT_QPA_PLATFORM=offscreen"};
    // The image alone, or with the options of serve before or after it: the window serves with them.
    const std::string site = dir.file("site.kvb");
    const int port = brindlecor::testing::freePort(), otherPort = brindlecor::testing::freePort();
    const struct {
        std::vector<std::string> args;
        int port;
    } starts[] = {
        {{site}, settingPort},
        {{site, "--http-port", std::to_string(port)}, port},
        {{"--http-port=" + std::to_string(otherPort), "--", site}, otherPort},
    };
    for (const auto& start : starts) {
        std::vector<std::string> args(env);
        args.push_back(brindlecor::testing::programPath("brindlecorpc"));
        args.insert(args.end(), start.args.begin(), start.args.end());
        brindlecor::testing::BackgroundProgram window("/usr/bin/env", args);
        std::string page;
        // It polls every 20 ms, at most 500 times, about ten seconds, and stops early if the
        // program exits.
        for (int i = 0; i < 500 && page.empty() && window.running(); ++i) {
            page = brindlecor::testing::httpGet(start.port, "/");
            if (page.empty()) usleep(20000);
        }
        EXPECT_EQ(page, "Temp: 25 C") << ::testing::PrintToString(start.args) << window.err();
        window.stop();
    }

    // env -u removes every display variable, so the program has no way to open a window.
    const auto bare = brindlecor::testing::runProgram(
        "/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                         brindlecor::testing::programPath("brindlecorpc")});
    // With no display the program exits with status 1 and says how to serve without a window.
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.err,
              "brindlecorpc: cannot open a window: no display (set DISPLAY or run a command such as "
              "'brindlecorpc serve IMAGE.kvb')\n");
}

}  // namespace
}  // namespace brindlecor::server

#include "server_window_test.moc"
