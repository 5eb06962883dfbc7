/*
 * Drives the server window from its menu clicks and the emulated device's signals, keeping the
 * image path, the recent images and the chosen COM port and writing them to the settings store.
 * The window constructs the session, calls startup, routes every click through trigger and calls
 * shutdown when it closes; everything shown goes back through ServerView. Open, a recent entry and
 * a file from outside all end in openImage, which checks the file, opens the device, saves the
 * recent list and sets the address box, status bar and menu states. Visits and serial port changes
 * reach the window through Qt connections made in the constructor.
 */
#include "server/session/server_window_session.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "common/format/image_file_reader.h"
#include "common/format/image_reader.h"
#include "common/session/menu_commands.h"
#include "common/settings/settings_keys.h"
#include "common/text/ip_text.h"
#include "common/text/path_text.h"
#include "common/text/text.h"
#include "server/command_line/command_line.h"

namespace brindlecor::server {

namespace keys = brindlecor::settings;

namespace {

bool isFolder(const std::string& path) {
    std::error_code ec;
    // The empty check covers the case with no image open; the error_code overload makes a path
    // that cannot be examined count as no folder instead of throwing.
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

std::string portSuffix(uint16_t port) {
    // Port 80 is the http default, so URLs leave it out: 80 gives "", 8080 gives ":8080".
    return port == 80 ? std::string() : ":" + std::to_string(port);
}

// A window has someone to tell: where the settings file may ask for protection in what could not be read,
// the window serves protected and says so at start-up, rather than refuse to open.
ServeOptions protectedWhenUnsure(ServeOptions options, const std::optional<std::string>& unsure) {
    // The reason is kept in unsureProtection_ by the constructor, and startup shows it.
    if (unsure) options.requirePasswords = true;
    return options;
}

// Why a file the window is asked to open is no flash image (a definitions file chosen through "All
// Files", a cut-off copy), or nothing when it is one or cannot be read at all, which the load reports.
// The device itself would load any bytes and answer every request with 404.
std::optional<std::string> notAnImage(const std::string& path) {
    const image::ImageFileRead read = image::readImageFile(path);
    if (!read.ok()) return std::nullopt;
    if (read.bytes.empty()) return "Image file " + path + " is empty, not a flash image";
    const image::ImageContents contents = image::readImage(read.bytes);
    // A directory terminator counts as proof of a flash image; otherwise the last problem
    // readImage found is the reason, or a fixed text when it found none.
    if (contents.terminatorAt) return std::nullopt;
    std::string why =
        contents.problems.empty() ? "it has no directory terminator" : contents.problems.back().text;
    return "Image file " + path + " is not a flash image: " + why;
}

// Where and why the listen failed ("port 80: permission denied"), short enough for the status bar beside the
// image path.
std::string listenProblem(const ListenResult& listen, uint16_t wanted) {
    // With no recorded failure text the port asked for is named; otherwise the first port that
    // failed, with its error.
    if (listen.firstFailure.empty()) return "port " + std::to_string(wanted) + ": cannot listen";
    return "port " + std::to_string(listen.firstFailedPort) + ": " + listen.firstFailure;
}

// What a user of the window can do about it: the port is the setting HttpPort (or --http-port), read when
// the window starts.
std::string listenAdvice(const ListenResult& listen, const std::string& settingsFile) {
    const std::string port = std::to_string(listen.firstFailedPort);
    const std::string another = "choose another port with the setting HttpPort in the section Config of " +
                                settingsFile + " and start the window again (or start it with --http-port ";
    // Each case finishes the sentence left open in another with a port: kUnprivilegedHttpPort when
    // privileges are missing, the placeholder N when the port is taken. Any other failure gets no
    // advice.
    if (listen.firstFailure == "permission denied" && listen.firstFailedPort < 1024)
        return "Only root may listen on a port below 1024: " + another +
               std::to_string(kUnprivilegedHttpPort) + ").";
    if (listen.firstFailure == "address in use")
        return "Another program listens on port " + port + " of this computer: close it and open the image " +
               "again, or " + another + "N).";
    return {};
}

}  // namespace

ServerWindowSession::ServerWindowSession(ServerView& view, SettingsStore& settings, ServeOptions options,
                                         Platform platform)
    : view_(view),
      settings_(settings),
      platform_(std::move(platform)),
      unsureProtection_(unsureProtection(settings, options)),
      device_(protectedWhenUnsure(std::move(options), unsureProtection_)) {
    DeviceRuntime& runtime = device_.runtime();
    // The runtime prints no visit lines here; the window shows each visit through the visited
    // signal instead.
    runtime.setPrintVisits(false);
    // The runtime is the connection's context object, so Qt drops the connection when the runtime
    // is destroyed.
    QObject::connect(&runtime, &DeviceRuntime::visited, &runtime, [this] { showVisit(); });
    // A reset, a speed command or a line that went away opens or closes the port behind the menu's back.
    QObject::connect(&device_.serial(), &SerialRuntime::portChanged, &device_.serial(),
                     [this] { refreshCommMenu(); });
}

ServerWindowSession::~ServerWindowSession() = default;

void ServerWindowSession::startup() {
    // Browser and Reload stay disabled until openImage gets a listener.
    view_.setEnabled({Item::mnuBrowser}, false);
    view_.setEnabled({Item::mnuReload}, false);
    view_.setCaption({Item::mnuVersion}, kServerVersionText);

    // The list always starts with kRecentImageItems entries, empty strings for unused slots, so
    // indexing by i - 1 stays in range.
    recentImages_.assign(kRecentImageItems, "");
    for (int i = 1; i <= kRecentImageItems; ++i)
        recentImages_[static_cast<size_t>(i - 1)] =
            settings_.getSetting(keys::numbered(keys::kRecentFileStem, i), "");
    refreshRecentMenu();
    refreshCommMenu();

    if (unsureProtection_) {
        std::string text;
        // Each settings problem goes on its own CRLF-ended line, before the reason protection was
        // forced on.
        for (const SettingsProblem& problem : settings_.problems()) text += problem.text + "\r\n";
        warn(text + "\r\n" + *unsureProtection_ + ", so password protection is on for this run.");
    }

    // A saved port that is not a number means none, as 0 does.
    const std::string saved = trimSpaces(keys::value(settings_, keys::kCommPort));
    int number = 0;
    const auto [end, ec] = std::from_chars(saved.data(), saved.data() + saved.size(), number);
    // from_chars must consume the whole trimmed text, so "3x" or "" leaves number at 0 and no port
    // is opened; any other number goes through mnuCOMM, which warns about numbers outside 1 to
    // kCommItems.
    if (ec == std::errc() && end == saved.data() + saved.size() && number != 0) mnuCOMM(number);
}

void ServerWindowSession::trigger(MenuRef item) {
    using Command = MenuCommand<ServerWindowSession, Item>;
    static constexpr Command kCommands[] = {
        {Item::mnuOpen, &ServerWindowSession::mnuOpen},
        {Item::mnuExit, &ServerWindowSession::mnuExit},
        {Item::mnuBrowser, &ServerWindowSession::mnuBrowser},
        {Item::mnuCOMMs, &ServerWindowSession::mnuCOMMs},
        {Item::mnuReload, &ServerWindowSession::mnuReload},
    };
    // Array items carry their index and go to their own handlers; every other item is looked up in
    // kCommands by item alone.
    if (item.item == Item::mnuPrevFiles) return mnuPrevFiles(item.index);
    if (item.item == Item::mnuCOMM) return mnuCOMM(item.index);
    // The menus themselves, and the version, which does nothing, have no command.
    runMenuCommand(*this, item.item, kCommands);
}

// Images.

void ServerWindowSession::mnuOpen() {
    // The dialog starts in the open image's folder, or in the home folder when no image is open or
    // its folder is gone.
    std::string folder = imagePath_.empty() ? std::string() : pathDirectory(imagePath_);
    if (!isFolder(folder)) folder = platform_.homeFolder;
    const auto chosen = view_.chooseFile({std::string(kOpenFilter), folder});
    if (!chosen) return;
    std::error_code ec;
    // A chosen name that does not exist disables Browser and Reload but keeps the image path and
    // recent list as they were.
    if (!std::filesystem::exists(*chosen, ec)) {
        view_.setEnabled({Item::mnuBrowser}, false);
        view_.setEnabled({Item::mnuReload}, false);
        return;
    }
    openImage(*chosen);
}

void ServerWindowSession::openImage(const std::string& path) {
    // A copy: the path may be an entry of the recent images, which remembering it reorders.
    const std::string name = path;
    // A file that is no flash image is refused before device_.open is called.
    if (const auto refusal = notAnImage(name)) {
        view_.messageBox(kErrorTitle, *refusal, BoxIcon::Critical);
        return;
    }
    const EmulatedDevice::Opened opened = device_.open(name);
    // CannotListen is no refusal: the image is still remembered and shown, and only the address
    // box, Browser and Reload reflect the failed listen.
    if (opened.outcome == EmulatedDevice::Opened::Outcome::ImageRefused) {
        view_.messageBox(kErrorTitle, opened.imageError, BoxIcon::Critical);
        return;
    }
    // Cleared before the outcome is known, so a failed listen leaves the box empty.
    view_.setBoxText(ServerView::kAddressBox, "");
    // resize gives addRecentEntry exactly kRecentImageItems slots; its result says whether the
    // list changed, and only then are all slots written to the settings.
    recentImages_.resize(kRecentImageItems);
    if (addRecentEntry(recentImages_, name)) {
        bool saved = true;
        for (int i = 1; i <= kRecentImageItems; ++i)
            saved = settings_.saveSetting(keys::numbered(keys::kRecentFileStem, i),
                                          recentImages_[static_cast<size_t>(i - 1)]) &&
                    saved;
        if (!saved) warn(settings_.lastError());
    }
    refreshRecentMenu();
    imagePath_ = name;
    view_.setImagePanel(name);
    // The short reason goes in the status bar with the advice as its tool tip, then the message
    // box.
    if (opened.outcome == EmulatedDevice::Opened::Outcome::CannotListen) {
        view_.showStatusMessage(listenProblem(opened.listen, device_.runtime().options().httpPort),
                                listenAdvice(opened.listen, settings_.path()));
        view_.messageBox(kErrorTitle, kCannotListenText, BoxIcon::Critical);
        return;
    }
    // Takes away a listen message left by an earlier open.
    view_.showStatusMessage("");
    view_.setBoxText(ServerView::kAddressBox, addressText(opened.listen));
    view_.setEnabled({Item::mnuBrowser}, true);
    view_.setEnabled({Item::mnuReload}, true);
    // A UDP binding error only warns, after the address and menu states already show the HTTP
    // listener.
    if (!opened.udpError.empty()) view_.messageBox(kErrorTitle, opened.udpError, BoxIcon::Exclamation);
}

void ServerWindowSession::mnuPrevFiles(int index) {
    // Out-of-range indexes and empty slots do nothing; refreshRecentMenu hides empty slots anyway.
    if (index < 1 || index > kRecentImageItems || recentImages_[static_cast<size_t>(index - 1)].empty())
        return;
    openImage(recentImages_[static_cast<size_t>(index - 1)]);
}

void ServerWindowSession::openFromOutside(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    // A relative path is made absolute and normalised so the recent list keeps full paths; if that
    // fails the path is used as given.
    openImage(ec ? path : absolute.lexically_normal().string());
}

void ServerWindowSession::mnuReload() {
    // Reload needs an image path; without one the click does nothing.
    if (imagePath_.empty()) return;
    if (auto error = device_.reload()) view_.messageBox(kErrorTitle, *error, BoxIcon::Critical);
}

void ServerWindowSession::refreshRecentMenu() {
    for (int i = 1; i <= kRecentImageItems; ++i) {
        const std::string& path = recentImages_[static_cast<size_t>(i - 1)];
        // Captions read "&1 " and so on with the file's display name as data; empty slots are
        // hidden rather than removed.
        view_.setDataCaption({Item::mnuPrevFiles, i}, "&" + std::to_string(i) + " ", pathDisplayName(path));
        view_.setVisible({Item::mnuPrevFiles, i}, !path.empty());
    }
}

// The serial port.

void ServerWindowSession::mnuCOMMs() {
    // available holds one flag per COM item, COM1 at index 0.
    const auto available = device_.serial().probeComPorts();
    for (int i = 1; i <= kCommItems; ++i)
        view_.setEnabled({Item::mnuCOMM, i}, available[static_cast<size_t>(i - 1)]);
    refreshCommMenu();
}

void ServerWindowSession::mnuCOMM(int number) {
    SerialRuntime& serial = device_.serial();
    // An open port is closed first, so choosing a different port switches to it rather than
    // opening a second.
    if (serial.isOpen()) {
        const int was = serial.openComPortNumber();
        serial.closePort();
        // Choosing the checked port turns it off, also for the next start.
        if (was == number) {
            if (!settings_.deleteSetting(keys::kCommPort.name)) warn(settings_.lastError());
            refreshCommMenu();
            return;
        }
    }
    // A truthy result from openComPort counts as failure; the setting is written only after a
    // successful open.
    if (number < 1 || number > kCommItems || serial.openComPort(number)) {
        warn("COM" + std::to_string(number) + " Not Available");
    } else if (!settings_.saveSetting(keys::kCommPort.name, std::to_string(number))) {
        warn(settings_.lastError());
    }
    // Check marks are redrawn from the port actually open, whatever happened above.
    refreshCommMenu();
}

void ServerWindowSession::refreshCommMenu() {
    // Only the item whose number equals the open port's number is checked; each tip is that item's
    // device path.
    const int open = device_.serial().openComPortNumber();
    for (int i = 1; i <= kCommItems; ++i) {
        view_.setChecked({Item::mnuCOMM, i}, i == open);
        view_.setStatusTip({Item::mnuCOMM, i}, SerialRuntime::comPortPath(i));
    }
}

// The rest.

void ServerWindowSession::mnuBrowser() {
    if (!view_.openUrl(browserUrl())) warn("Browser Not Found");
}

void ServerWindowSession::mnuExit() {
    view_.closeWindow();
}

void ServerWindowSession::shutdown() {
    device_.close();
}

void ServerWindowSession::showVisit() {
    const DeviceRuntime& runtime = device_.runtime();
    // Runs on each visited signal, copying the runtime's last visitor and access-count text into
    // their boxes.
    view_.setBoxText(ServerView::kLastVisitorBox, runtime.lastVisitor());
    view_.setBoxText(ServerView::kAccessCountBox, runtime.accessCountText());
}

void ServerWindowSession::warn(std::string_view text) {
    view_.messageBox(kWarningTitle, text, BoxIcon::Exclamation);
}

std::string ServerWindowSession::addressText(const ListenResult& listening) const {
    std::string host;
    switch (listening.host) {
        case ListenResult::Host::None:
            // Nothing listens, so the address box stays empty.
            return {};
        case ListenResult::Host::Every:
            // Listening on every interface, the box shows this computer's own IPv4 address rather
            // than a wildcard.
            host = localAddress();
            break;
        case ListenResult::Host::Given:
            host = urlHost(device_.runtime().options().bindAddress);
            break;
        case ListenResult::Host::Loopback:
            host = "localhost";
            break;
    }
    return "http://" + host + portSuffix(listening.port);
}

std::string ServerWindowSession::browserUrl() const {
    const ServeOptions& options = device_.runtime().options();
    const ListenResult& listening = device_.http().listening();
    // Before any listen succeeds the configured port is used; the host is localhost unless the
    // listener is bound to a given address.
    const uint16_t port = listening ? listening.port : options.httpPort;
    const std::string host =
        listening.host == ListenResult::Host::Given ? urlHost(options.bindAddress) : std::string("localhost");
    return "http://" + host + portSuffix(port) + "/";
}

std::string ServerWindowSession::localAddress() {
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        // Skips interfaces that are down, not running, or the loopback one.
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            // Only a non-loopback IPv4 address counts; the first found, in Qt's interface order,
            // wins.
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback())
                return entry.ip().toString().toStdString();
        }
    }
    // Without any such address the loopback address is shown.
    return "127.0.0.1";
}

}  // namespace brindlecor::server
