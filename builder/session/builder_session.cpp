/*
 * Runs the builder window's session. It owns the image maker, the gzip compressor and the download
 * sender, keeps the download target, password, editor, recent files and IP list, and turns menu
 * commands into calls on them and on the SessionView. It also serves as the BuildView for the
 * maker's log and as the sender's display, forwarding both to the window. startup loads the stored
 * settings into the menus and panels, and trigger dispatches menu items. onDatagram and onTick
 * pass replies and the clock to the sender.
 */
#include "builder/session/builder_session.h"

#include <cstdio>
#include <filesystem>

#include "builder/command_line/command_line.h"
#include "builder/command_line/symbol_output.h"
#include "builder/console/console_view.h"
#include "builder/download/download_target.h"
#include "builder/session/target_lists.h"
#include "builder/site/site_paths.h"
#include "common/format/download_protocol.h"
#include "common/format/image_layout.h"
#include "common/session/menu_commands.h"
#include "common/settings/settings_keys.h"
#include "common/text/ip_text.h"
#include "common/text/path_text.h"
#include "common/text/text.h"
#include "symbol_file/symbol_table.h"

namespace brindlecor::builder {

namespace keys = brindlecor::settings;

namespace {

constexpr std::string_view kTitle = "Tamarquill";
// The address that mnuResetDefaults restores, together with download::kDownloadPort.
constexpr std::string_view kResetAddress = "192.168.1.250";
// Replaces the tree's first caption: it adds an accelerator on A, and the current address follows
// it.
constexpr std::string_view kAddressCaption = "IP &Address for Download: ";

// An empty path counts as no folder, and a file system error reads as false.
bool isFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// Editors that open a file at a line given as "+LINE" before it.
bool editorTakesLine(const std::string& editor) {
    static constexpr std::string_view kTakeLine[] = {"vi",   "vim",   "nvim",        "gvim",  "view",
                                                     "nano", "emacs", "emacsclient", "gedit", "pluma",
                                                     "xed",  "micro", "mcedit",      "joe"};
    // Only the file name is compared, so /usr/bin/vim and vim both match, but any other name for
    // the same editor does not.
    const std::string name = std::filesystem::path(editor).filename().string();
    for (std::string_view known : kTakeLine)
        if (name == known) return true;
    return false;
}

std::string inQuotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace

BuilderSession::BuilderSession(SessionView& view, SettingsStore& settings, DownloadSocket& socket,
                               Platform platform)
    : view_(view),
      settings_(settings),
      socket_(socket),
      platform_(std::move(platform)),
      imageMaker_(*this, *platform_.clock),
      sender_(socket_, *this, imageMaker_.log(), platform_.seconds, platform_.flushArpCache) {
    // The maker compresses through gzip_, whose endMake is called after each make.
    imageMaker_.setCompressor(gzip_);
    // Until startup loads the stored password, every byte is the no-password byte.
    password_.fill(image::kNoPasswordByte);
    // Sized to the menu arrays, because refreshing the menus reads entries 0 to count-1.
    ipList_.assign(kIpListItems, "");
    recentFiles_.assign(kRecentFileItems, "");
}

void BuilderSession::startup() {
    setStartupDefaults(imageMaker_.settings());

    view_.setPanelToolTip(SessionView::kDefinitionsPanel, "Object Definitions File");
    view_.setPanelToolTip(SessionView::kSiteFilePanel, "Site File");
    view_.setPanelToolTip(SessionView::kErrorPanel, "Error Status");
    view_.setPanelToolTip(SessionView::kTargetPanel, "Download Address and Port");
    view_.setPanelToolTip(SessionView::kDownloadPanel, "Download Status");

    // The caption and the panel show the stored target, and the sender is aimed there before any
    // command.
    const DownloadTarget target = loadDownloadTarget(settings_);
    address_ = target.address;
    setAddressCaption();
    port_ = target.port;
    setPortCaption(false);
    sender_.setTarget(address_, port_);
    showTarget(true);

    // A bare program name (the desktop's file opener by default) is shown, and started, by its full path.
    editorPath_ = keys::value(settings_, keys::kEditor);
    // A stored path with a slash is kept as it is; a bare name is replaced by what the view finds,
    // or kept when nothing is found.
    if (editorPath_.find('/') == std::string::npos) {
        if (std::string found = view_.findProgram(editorPath_); !found.empty()) editorPath_ = found;
    }
    setEditorCaption();

    recentFiles_ = loadRecentFiles(settings_);
    refreshRecentMenu();
    ipList_ = loadIPList(settings_);
    refreshIPMenu();

    // No file is open yet, so the commands that need a definitions file or a site file start
    // disabled until openFile or a $sitefile enables them.
    for (Item item :
         {Item::mnuEditor, Item::mnuMakeDefinitions, Item::mnuMakeandDownload, Item::mnuDownloadBrindlecor})
        view_.setEnabled({item}, false);

    // A port that another program holds is tried again when a download needs it.
    socket_.bind(platform_.localPort);

    password_ = loadDownloadPassword(settings_);
    // The menu shows a check only when a real password is stored.
    view_.setChecked({Item::mnuDownloadPassword}, !isNoDownloadPassword(password_));

    view_.setCaption({Item::mnuVersion}, kBuilderVersionText);

    // The first program from kCalculators that the view finds is used. With none, the item is
    // disabled and its tooltip explains why.
    calculator_.clear();
    for (std::string_view name : kCalculators) {
        calculator_ = view_.findProgram(std::string(name));
        if (!calculator_.empty()) break;
    }
    view_.setEnabled({Item::mnuCalculator}, !calculator_.empty());
    view_.setToolTip({Item::mnuCalculator}, calculator_.empty() ? kNoCalculatorTip : "");
}

void BuilderSession::trigger(MenuRef item) {
    using Command = MenuCommand<BuilderSession, Item>;
    // Items with a plain member command; array items and typed overrides are handled before this
    // table is consulted.
    static constexpr Command kCommands[] = {
        {Item::mnuOpenFile, &BuilderSession::mnuOpenFile},
        {Item::mnuExit, &BuilderSession::mnuExit},
        {Item::mnuMakeDefinitions, &BuilderSession::mnuMakeDefinitions},
        {Item::mnuDownloadBrindlecor, &BuilderSession::mnuDownloadBrindlecor},
        {Item::mnuMakeandDownload, &BuilderSession::mnuMakeandDownload},
        {Item::mnuEthernetIPAddress, &BuilderSession::mnuEthernetIPAddress},
        {Item::mnuPortDownload, &BuilderSession::mnuPortDownload},
        {Item::mnuDownloadPassword, &BuilderSession::mnuDownloadPassword},
        {Item::mnuEditorFileDef, &BuilderSession::mnuEditorFileDef},
        {Item::mnuSilentErrors, &BuilderSession::mnuSilentErrors},
        {Item::mnuResetDefaults, &BuilderSession::mnuResetDefaults},
        {Item::mnuClearIPlist, &BuilderSession::mnuClearIPlist},
        {Item::mnuSaveOverrides, &BuilderSession::mnuSaveOverrides},
        {Item::mnuLoadSavedOverrides, &BuilderSession::mnuLoadSavedOverrides},
        {Item::mnuDHCP, &BuilderSession::mnuDHCP},
        {Item::mnuApplyOverrides, &BuilderSession::mnuApplyOverrides},
        {Item::mnuEditor, &BuilderSession::mnuEditor},
        {Item::mnuBrowser, &BuilderSession::mnuBrowser},
        {Item::mnuCalculator, &BuilderSession::mnuCalculator},
    };
    // Array items carry their index from 1, which each handler checks against its list.
    if (item.item == Item::mnuPrevFiles) return mnuPrevFiles(item.index);
    if (item.item == Item::mnuIPaddress) return mnuIPaddress(item.index);
    // DHCP is a question, among the commands; the other overrides are typed in.
    if (const auto kind = overrideOf(item.item); kind && *kind != OverrideKind::Dhcp)
        return promptOverride(*kind);
    // The menus themselves, and the version, which does nothing, have no command.
    runMenuCommand(*this, item.item, kCommands);
}

// Files.

void BuilderSession::mnuOpenFile() {
    // A new open starts with no error state left over from an earlier make.
    imageMaker_.log().clearErrors();
    // The folder of the most recent file, else the home folder; the process's own folder is never changed.
    std::string folder = recentFiles_[0].empty() ? std::string() : pathDirectory(recentFiles_[0]);
    // When the list is empty or the recent file's folder is gone, the chooser starts in the home
    // folder.
    if (!isFolder(folder)) folder = platform_.homeFolder;
    // Cancelling the chooser leaves everything as it was.
    if (const auto chosen = view_.chooseFile({std::string(kOpenFilter), folder})) openFile(*chosen);
}

void BuilderSession::openFile(const std::string& chosen) {
    // A copy: the name may be an entry of the recent files, which remembering it reorders.
    const std::string name = chosen;
    rememberFile(name);
    // A definitions file can be made and edited, an image downloaded; each shows in a panel of its own
    // and empties the other one.
    struct Panel {
        int number;
        std::string_view emptyTip;
        std::string_view tip;
    };
    static constexpr Panel kDefinitions{SessionView::kDefinitionsPanel, "Object Definitions File",
                                        "Definitions File: "};
    static constexpr Panel kSiteFile{SessionView::kSiteFilePanel, "Site File", "Site File: "};
    // The extension is compared without regard to case, so "SITE.KVB" opens as an image and
    // anything else as definitions.
    const bool image = lowerCase(fileExtension(name)) == "kvb";
    const Panel& shown = image ? kSiteFile : kDefinitions;
    const Panel& emptied = image ? kDefinitions : kSiteFile;
    (image ? siteFile_ : definitionsFile_) = name;
    view_.setPanelText(emptied.number, "");
    view_.setPanelToolTip(emptied.number, emptied.emptyTip);
    view_.setPanelText(shown.number, pathDisplayName(name));
    view_.setPanelToolTip(shown.number, std::string(shown.tip) + name);
    // Make, Make and Download and Editor need a definitions file, and Download needs an image, so
    // opening one kind switches the other's commands off.
    for (const Item item : {Item::mnuMakeDefinitions, Item::mnuMakeandDownload, Item::mnuEditor})
        view_.setEnabled({item}, !image);
    view_.setEnabled({Item::mnuDownloadBrindlecor}, image);
}

void BuilderSession::mnuPrevFiles(int index) {
    // An index outside 1 to kRecentFileItems, or an empty slot, does nothing.
    if (index < 1 || index > kRecentFileItems || recentFiles_[index - 1].empty()) return;
    imageMaker_.log().clearErrors();
    openFile(recentFiles_[index - 1]);
}

void BuilderSession::openFromOutside(const std::string& path) {
    std::error_code ec;
    // A relative path is made absolute against the current folder, so the recent list keeps full
    // paths; if that fails the path is used as given.
    const auto absolute = std::filesystem::absolute(path, ec);
    imageMaker_.log().clearErrors();
    openFile(ec ? path : absolute.lexically_normal().string());
}

void BuilderSession::rememberFile(const std::string& name) {
    // A failed save still updates the menu from the list in memory, and the store's error is
    // shown.
    if (!addRecentFile(recentFiles_, name, settings_)) saveFailed();
    refreshRecentMenu();
}

void BuilderSession::refreshRecentMenu() {
    for (int i = 1; i <= kRecentFileItems; ++i) {
        const std::string shown = pathDisplayName(recentFiles_[i - 1]);
        // The caption is "&N " followed by the display name; an empty slot yields an empty name
        // and is hidden.
        view_.setDataCaption({Item::mnuPrevFiles, i}, "&" + std::to_string(i) + " ", shown);
        view_.setVisible({Item::mnuPrevFiles, i}, !shown.empty());
    }
}

void BuilderSession::mnuExit() {
    if (confirmClose()) view_.closeWindow();
}

bool BuilderSession::confirmClose() {
    // A question is needed only while a download runs; Cancel keeps both the window and the
    // download.
    if (!sender_.running()) return true;
    if (view_.askOkCancel(kTitle, kExitDuringDownloadText) != Answer::Ok) return false;
    stopDownload();
    return true;
}

// Make and download.

void BuilderSession::mnuMakeDefinitions() {
    if (definitionsFile_.empty()) return;
    make();
}

void BuilderSession::make() {
    imageMaker_.make(definitionsFile_);
    // The compressor is told that the make has ended, whether or not an image was written.
    gzip_.endMake();
    if (!imageMaker_.imageWritten()) return;
    // The emulator names the objects from the symbol file beside the image, which `make --symbols` would
    // write there: without it, what was made in the window would go by hashes in its objects panel.
    const std::string symbols = symbolFileBeside(imageMaker_.imagePath());
    // A symbol file that cannot be written becomes a warning on stderr and in the status bar; the
    // image stays written.
    if (const auto error = writeSymbolFile(symbols, imageMaker_)) {
        noteReported(NoteKind::Warning, *error, nullptr);
        view_.showStatusMessage(*error);
    }
}

void BuilderSession::mnuDownloadBrindlecor() {
    download();
}

void BuilderSession::mnuMakeandDownload() {
    if (definitionsFile_.empty()) return;
    // The download would be refused: the make would rewrite the image for nothing.
    if (refuseSecondDownload()) return;
    // Errors are cleared first, so hasErrors afterwards reflects only this make.
    imageMaker_.log().clearErrors();
    make();
    // The download runs only when the make reported no error.
    if (!imageMaker_.log().hasErrors()) download();
}

bool BuilderSession::refuseSecondDownload() {
    // One download at a time: a second one would interleave its datagrams with the first.
    if (!sender_.running()) return false;
    view_.showStatusMessage(kDownloadRunningText);
    return true;
}

void BuilderSession::download() {
    if (refuseSecondDownload()) return;
    // What the last download ended with is not what this one does, whether it starts or not.
    view_.setPanelText(SessionView::kDownloadPanel, "");
    // Binding is tried again only when the socket is not bound yet; a true result from bind is
    // taken as failure.
    if (!socket_.bound() && socket_.bind(platform_.localPort)) {
        imageMaker_.log().clearErrors();
        // Clearing first leaves the bind failure as the only error shown.
        imageMaker_.log().reportError("Downloading",
                                      "Cannot bind local UDP port " + std::to_string(platform_.localPort));
        return;
    }
    // When prepareOverrides returns false, the sender is not touched.
    if (!prepareOverrides()) return;
    // The target and password are set again just before the start, so the sender uses the current
    // values.
    sender_.setTarget(address_, port_);
    sender_.setPassword(password_);
    sender_.start(siteFile_);
}

void BuilderSession::stopDownload() {
    sender_.stop();
}

void BuilderSession::onDatagram(std::span<const uint8_t> datagram, const DatagramSource& from) {
    sender_.onReply(datagram, from);
}

void BuilderSession::onTick() {
    // Each tick gives the sender the platform's seconds, which time its waits for replies.
    sender_.onTick(platform_.seconds());
}

// Download target and IP list.

void BuilderSession::setAddressCaption() {
    view_.setCaption({Item::mnuEthernetIPAddress}, std::string(kAddressCaption) + address_);
}

void BuilderSession::setPortCaption(bool changed) {
    view_.setCaption({Item::mnuPortDownload},
                     std::string(changed ? "Port Address for Downloading: " : "Port Address for Download: ") +
                         std::to_string(port_));
}

void BuilderSession::showTarget(bool withPort) {
    view_.setPanelText(SessionView::kTargetPanel,
                       withPort ? address_ + ":" + std::to_string(port_) : address_);
}

void BuilderSession::refreshIPMenu() {
    for (int i = 1; i <= kIpListItems; ++i) {
        const std::string& entry = ipList_[i - 1];
        view_.setDataCaption({Item::mnuIPaddress, i}, "&" + std::to_string(i) + " ", entry);
        view_.setVisible({Item::mnuIPaddress, i}, !entry.empty());
    }
}

void BuilderSession::mnuEthernetIPAddress() {
    constexpr std::string_view prompt =
        "New IP Address for Downloading\r\nFollowed by Optional name of system";
    // The box starts with the current address. The answer may carry a system name after the
    // address, and only the address part is checked.
    std::string answer = view_.inputBox(kTitle, prompt, address_);
    std::string address = addressPart(answer);
    // A refused answer comes back with the text as typed; Cancel then changes nothing.
    while (!answer.empty() && !IP_to_Long(address)) {
        // A zero from IP_to_Long counts as refused. The box then returns with the typed text until
        // the address is accepted or the answer is empty.
        warn(kTitle, inQuotes(address) + " is not an IP address: each of its numbers must be from 0 to 255");
        answer = view_.inputBox(kTitle, prompt, answer);
        address = addressPart(answer);
    }
    if (answer.empty()) return;
    address_ = address;
    setAddressCaption();
    showTarget(true);
    sender_.setTarget(address_, port_);
    // The whole answer, name included, goes to the IP list and its stored settings.
    if (!addIPEntry(ipList_, answer, settings_)) saveFailed();
    refreshIPMenu();
}

void BuilderSession::mnuIPaddress(int index) {
    if (index < 1 || index > kIpListItems || ipList_[index - 1].empty()) return;
    const std::string entry = ipList_[index - 1];
    address_ = addressPart(entry);
    setAddressCaption();
    // Unlike a typed address, an address chosen from the list shows in the panel without the port.
    showTarget(false);
    sender_.setTarget(address_, port_);
    if (!addIPEntry(ipList_, entry, settings_)) saveFailed();
    refreshIPMenu();
}

void BuilderSession::mnuClearIPlist() {
    if (!clearIPList(ipList_, settings_)) saveFailed();
    refreshIPMenu();
}

void BuilderSession::mnuPortDownload() {
    constexpr std::string_view prompt = "New Port Address for Downloading";
    std::string answer = view_.inputBox(kTitle, prompt, std::to_string(port_));
    // A refused answer comes back with the text as typed; Cancel then keeps the port.
    while (!answer.empty() && !parsePort(trimSpaces(answer))) {
        warn(kTitle, inQuotes(answer) + " is not a port number: it must be a whole number from 1 to 65535");
        answer = view_.inputBox(kTitle, prompt, answer);
    }
    if (!answer.empty()) {
        // The answer is trimmed before parsing, so " 80 " is taken as 80.
        port_ = parsePort(trimSpaces(answer));
        showTarget(true);
        // After a change, the caption uses its "Downloading" wording.
        setPortCaption(true);
        // Datagrams leave from the same bound socket; only where they go changes.
        sender_.setTarget(address_, port_);
    }
    // The port is saved even after Cancel, when it rewrites the current value.
    if (!settings_.saveSetting(keys::kDownloadPort.name, std::to_string(port_))) saveFailed();
}

void BuilderSession::mnuResetDefaults() {
    // Both defaults are applied, but only the port is written to the settings here.
    port_ = download::kDownloadPort;
    if (!settings_.saveSetting(keys::kDownloadPort.name, std::to_string(port_))) saveFailed();
    address_ = std::string(kResetAddress);
    setAddressCaption();
    setPortCaption(true);
    sender_.setTarget(address_, port_);
    showTarget(true);
}

// Configuration.

void BuilderSession::mnuDownloadPassword() {
    // The box starts empty. enterDownloadPassword returns the password to use and reports any
    // problem through error, which is then shown as a warning.
    const std::string answer = view_.passwordBox(kTitle, "Enter Download Password", "");
    std::string error;
    password_ = enterDownloadPassword(answer, settings_, error);
    view_.setChecked({Item::mnuDownloadPassword}, !isNoDownloadPassword(password_));
    if (!error.empty()) warn(kTitle, error);
}

void BuilderSession::setEditorCaption() {
    view_.setDataCaption({Item::mnuEditorFileDef}, "&Editor ", pathDisplayName(editorPath_));
}

void BuilderSession::mnuEditorFileDef() {
    // The chooser starts in the programs folder; without that folder the command does nothing.
    if (!isFolder(platform_.programFolder)) return;
    const auto chosen = view_.chooseFile({std::string(kEditorFilter), platform_.programFolder});
    if (!chosen) return;
    editorPath_ = *chosen;
    if (!settings_.saveSetting(keys::kEditor.name, editorPath_)) saveFailed();
    setEditorCaption();
}

void BuilderSession::mnuSilentErrors() {
    BuildLog& log = imageMaker_.log();
    // Silent mode is kept in the build log; the menu check mirrors it.
    log.setSilentErrors(!log.silentErrors());
    view_.setChecked({Item::mnuSilentErrors}, log.silentErrors());
}

// Auxiliary commands.

void BuilderSession::mnuEditor() {
    if (definitionsFile_.empty()) return;
    if (!view_.startProgram(editorPath_, definitionsFile_)) warn(kTitle, "Editor Not Found");
}

void BuilderSession::openEditorAt(const SourceLocation& where) {
    if (where.file.empty()) return;
    std::vector<std::string> arguments;
    if (where.line > 0 && editorTakesLine(editorPath_)) arguments.push_back("+" + std::to_string(where.line));
    arguments.push_back(where.file);
    if (!view_.startProgramWith(editorPath_, arguments)) warn(kTitle, "Editor Not Found");
}

void BuilderSession::mnuBrowser() {
    if (!view_.openUrl("http://" + address_)) warn(kTitle, "Browser Not Found");
}

void BuilderSession::mnuCalculator() {
    // An empty calculator path is reported in the same way as a failed start.
    if (calculator_.empty() || !view_.startProgram(calculator_, "")) warn(kTitle, "Calculator Not Found");
}

void BuilderSession::warn(std::string_view title, std::string_view text) {
    view_.messageBox(title, text, BoxIcon::Exclamation);
}

void BuilderSession::saveFailed() {
    // The warning box shows the store's own last error text.
    warn(kTitle, settings_.lastError());
}

// The build log and the download, shown in the window.

void BuilderSession::appendLog(std::string_view text) {
    view_.appendLog(text);
}
void BuilderSession::clearLog() {
    view_.clearLog();
}
void BuilderSession::showErrorState(bool errors) {
    // The "Errors" text in the error panel and the log's error colours are set and cleared
    // together.
    view_.setPanelText(SessionView::kErrorPanel, errors ? "Errors" : "");
    view_.setLogErrorColours(errors);
}
void BuilderSession::errorReported(std::string_view, std::string_view, const SourceLocation* where) {
    // Only errors with a file name give the window a place to remember.
    if (where && !where->file.empty()) view_.setLastLogPlace(*where);
}
Answer BuilderSession::askOkCancel(std::string_view caption, std::string_view message) {
    return view_.askOkCancel(caption, message);
}
void BuilderSession::showErrorBox(std::string_view text) {
    // Error boxes use the critical icon; warnings use the exclamation icon.
    view_.messageBox(kTitle, text, BoxIcon::Critical);
}
// The window's log holds the designed lines only; warnings and causes go where the command line puts them.
void BuilderSession::noteReported(NoteKind kind, std::string_view text, const SourceLocation* where) {
    // noteLine formats the kind, place and text, and each note becomes one line on stderr.
    const std::string line = noteLine(kind, text, where) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}
void BuilderSession::siteFileChanged(const std::string& path) {
    // A $sitefile directive makes that image current and enables Download. Unlike openFile, it
    // leaves the definitions panel and the make commands as they are.
    siteFile_ = path;
    view_.setEnabled({Item::mnuDownloadBrindlecor}, true);
    view_.setPanelText(SessionView::kSiteFilePanel, pathDisplayName(path));
    view_.setPanelToolTip(SessionView::kSiteFilePanel, "Site File: " + path);
}
void BuilderSession::showDownloadStatus(std::string_view text) {
    view_.setPanelText(SessionView::kDownloadPanel, text);
}
void BuilderSession::setProgressRange(int minimum, int maximum) {
    view_.setProgressRange(minimum, maximum);
}
void BuilderSession::setProgressValue(int value) {
    view_.setProgressValue(value);
}
YesNoCancel BuilderSession::askYesNoCancel(std::string_view title, std::string_view text) {
    return view_.askYesNoCancel(title, text);
}
void BuilderSession::showInformation(std::string_view title, std::string_view text) {
    view_.messageBox(title, text, BoxIcon::Information);
}
// Sets the colours only; the error panel text is left as it is, unlike showErrorState.
void BuilderSession::showLogErrorColours() {
    view_.setLogErrorColours(true);
}

}  // namespace brindlecor::builder
