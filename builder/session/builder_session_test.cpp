/*
 * Tests BuilderSession through FakeView, which keeps every caption, check mark, panel text, prompt
 * and box the session asks for and answers prompts, boxes, file dialogs and program searches from
 * queues that each test fills in. SessionTest gives every test a scratch folder with a good
 * definitions file, a broken one and a site page, a settings file in that folder, a fixed clock
 * and a recording socket. Settings saved before start() are what startup reads, so a test saves
 * them first and then starts. answerAll plays the device: it feeds each sent datagram back to the
 * session until no more are sent.
 */
#include "builder/session/builder_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "builder/download/testing_download.h"
#include "builder/image/make_fixture.h"
#include "common/format/download_protocol.h"
#include "common/format/password.h"

namespace brindlecor::builder {
namespace {

struct FakeView : SessionView {
    std::map<std::string, std::string> captions;
    std::map<std::string, bool> checked, enabled, visible;
    std::map<int, std::string> panelText, panelTip;
    std::string statusMessage;
    std::map<std::string, std::string> toolTips;
    std::string log;
    bool errorColours = false;
    int progressMaximum = -1, progressValue = -1;

    // Each input box takes the next queued answer, and an empty answer once the queue runs out. A
    // prompt asked again after a refusal therefore gets "" when nothing more is queued.
    std::deque<std::string> inputs;    // answers of the input boxes, in order; "" once they run out
    std::vector<std::string> prompts;  // "title|prompt|initial"
    std::deque<YesNoCancel> yesNo;     // answers of the Yes/No/Cancel boxes
    std::deque<Answer> okCancel;       // answers of the OK/Cancel boxes
    std::vector<std::string> boxes;    // "title|text" of every box shown
    // nullopt, as returned once this runs out, is what a cancelled file dialog gives.
    std::deque<std::optional<std::string>> files;
    std::vector<FileDialogRequest> dialogs;
    std::vector<std::string> started;  // "program|argument"
    // findProgram reports "/usr/bin/NAME" for each name in this set and "" for any other, so a
    // test chooses which programs count as installed.
    std::set<std::string> programs;    // what findProgram finds
    bool startWorks = true, urlWorks = true, closed = false;

    void appendLog(std::string_view text) override { log += text; }
    void clearLog() override { log.clear(); }
    void setLogErrorColours(bool on) override { errorColours = on; }
    void setCaption(MenuRef item, std::string_view caption) override { captions[objectName(item)] = caption; }
    void setChecked(MenuRef item, bool on) override { checked[objectName(item)] = on; }
    void setEnabled(MenuRef item, bool on) override { enabled[objectName(item)] = on; }
    void setVisible(MenuRef item, bool on) override { visible[objectName(item)] = on; }
    void setPanelText(int panel, std::string_view text) override { panelText[panel] = text; }
    void setPanelToolTip(int panel, std::string_view tip) override { panelTip[panel] = tip; }
    void showStatusMessage(std::string_view text) override { statusMessage = text; }
    void setToolTip(MenuRef item, std::string_view tip) override { toolTips[objectName(item)] = tip; }
    void setProgressRange(int, int maximum) override { progressMaximum = maximum; }
    void setProgressValue(int value) override { progressValue = value; }
    std::string inputBox(std::string_view title, std::string_view prompt, std::string_view initial) override {
        prompts.push_back(std::string(title) + "|" + std::string(prompt) + "|" + std::string(initial));
        if (inputs.empty()) return "";
        std::string answer = inputs.front();
        inputs.pop_front();
        return answer;
    }
    void messageBox(std::string_view title, std::string_view text, BoxIcon) override {
        boxes.push_back(std::string(title) + "|" + std::string(text));
    }
    // An empty queue answers OK, so error boxes go on unless a test queues Cancel.
    Answer askOkCancel(std::string_view title, std::string_view text) override {
        boxes.push_back(std::string(title) + "|" + std::string(text));
        Answer a = okCancel.empty() ? Answer::Ok : okCancel.front();
        if (!okCancel.empty()) okCancel.pop_front();
        return a;
    }
    // An empty queue answers Cancel. For mnuDHCP that means the override is unchecked.
    YesNoCancel askYesNoCancel(std::string_view title, std::string_view text) override {
        boxes.push_back(std::string(title) + "|" + std::string(text));
        YesNoCancel a = yesNo.empty() ? YesNoCancel::Cancel : yesNo.front();
        if (!yesNo.empty()) yesNo.pop_front();
        return a;
    }
    std::optional<std::string> chooseFile(const FileDialogRequest& request) override {
        dialogs.push_back(request);
        if (files.empty()) return std::nullopt;
        auto f = files.front();
        files.pop_front();
        return f;
    }
    bool startProgram(const std::string& program, const std::string& argument) override {
        started.push_back(program + "|" + argument);
        return startWorks;
    }
    bool openUrl(const std::string& url) override {
        started.push_back("url|" + url);
        return urlWorks;
    }
    std::string findProgram(const std::string& name) override {
        return programs.count(name) ? "/usr/bin/" + name : "";
    }
    void closeWindow() override { closed = true; }
};

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.write("defs.kvd", "$sitepath \"site\"\r\n$sitefile \"out.kvb\"\r\norg 20h\r\ntemp db 21\r\n");
        dir_.write("broken.kvd", "$sitefile \"broken.kvb\"\r\nMotor WD 1\r\n");
        dir_.write("site/index.htm", "Temp: ^temp^ C");
    }
    SettingsStore& settings() {
        // Made on first use and then kept, so settings saved before start() and those written by
        // the session land in one store that every later start() reads.
        if (!settings_) settings_.emplace(dir_.file("Tamarquill.conf"));
        return *settings_;
    }
    // Each call builds a new session over the same view, settings and socket. The view's maps keep
    // what earlier sessions wrote unless the new session writes it again.
    BuilderSession& start() {
        BuilderSession::Platform platform;
        platform.clock = &clock_;
        platform.seconds = [this] { return now_; };
        platform.flushArpCache = [] {};
        platform.localPort = 26000;
        platform.programFolder = dir_.path();
        platform.homeFolder = "/home/user";
        session_.emplace(view_, settings(), socket_, platform);
        session_->startup();
        return *session_;
    }
    // Answers every datagram sent so far, in turn, as the device does.
    void answerAll() {
        // size() is read again on each pass, so a datagram the session sends in reply to one
        // handed back is answered too. The loop ends only when a reply sends nothing more.
        for (size_t answered = 0; answered < socket_.sent.size(); ++answered) {
            const auto request = socket_.sent[answered];
            session_->onDatagram(request, {"127.0.0.1", 26481});
        }
    }
    std::string cap(const std::string& name) { return view_.captions[name]; }

    testing::ScratchDir dir_;
    testing::FixedClock clock_;
    int64_t now_ = 1000;
    FakeView view_;
    testing::RecordingSocket socket_;
    std::optional<SettingsStore> settings_;
    std::optional<BuilderSession> session_;
};

TEST_F(SessionTest, StartsOnEmptySettingsAsDesigned) {
    start();
    EXPECT_EQ(cap("mnuEthernetIPAddress"), "IP &Address for Download: 127.0.0.1");
    EXPECT_EQ(cap("mnuPortDownload"), "Port Address for Download: 26481");
    EXPECT_EQ(view_.panelText[4], "127.0.0.1:26481");
    EXPECT_EQ(cap("mnuEditorFileDef"), "&Editor ");
    EXPECT_EQ(cap("mnuVersion"), "Tamarquill(tm) Version 1.1 Build #9");
    for (int i = 1; i <= 4; ++i) EXPECT_FALSE(view_.visible["mnuPrevFiles" + std::to_string(i)]) << i;
    for (int i = 1; i <= 16; ++i) EXPECT_FALSE(view_.visible["mnuIPaddress" + std::to_string(i)]) << i;
    for (const char* item :
         {"mnuEditor", "mnuMakeDefinitions", "mnuMakeandDownload", "mnuDownloadBrindlecor", "mnuCalculator"})
        EXPECT_FALSE(view_.enabled[item]) << item;
    EXPECT_FALSE(view_.checked["mnuDownloadPassword"]);
    EXPECT_EQ(view_.panelTip[1], "Object Definitions File");
    EXPECT_EQ(view_.panelTip[2], "Site File");
    EXPECT_EQ(socket_.boundPort, 26000);
}

TEST_F(SessionTest, StartsFromSavedSettings) {
    // The second key differs from the first only in letter case, and it is still shown as entry 2
    // of the IP list.
    settings().saveSetting("IPList1", "10.1.2.3 Boiler room");
    settings().saveSetting("IPlist2", "10.1.2.4");
    settings().saveSetting("DownloadPort", "27000");
    // Recent files and the editor are shown by their last two path parts after "../":
    // "/srv/sites/demo/demo.kvd" shows as "../demo/demo.kvd".
    settings().saveSetting("EditFile1", "/srv/sites/demo/demo.kvd");
    settings().saveSetting("EditFile2", "x.kvd");  // too short a path to show
    settings().saveSetting("Editor", "/usr/bin/gedit");
    settings().saveSetting("Password",
                           std::string(reinterpret_cast<const char*>(scramblePassword("abc").data()), 16));
    // Both kcalc and xcalc are found, but kcalc comes before xcalc in kCalculators, so kcalc is
    // started, with an empty argument.
    view_.programs = {"kcalc", "xcalc"};
    start();
    EXPECT_EQ(cap("mnuEthernetIPAddress"), "IP &Address for Download: 10.1.2.3");
    EXPECT_EQ(view_.panelText[4], "10.1.2.3:27000");
    EXPECT_EQ(cap("mnuIPaddress1"), "&1 10.1.2.3 Boiler room");
    EXPECT_EQ(cap("mnuIPaddress2"), "&2 10.1.2.4");
    EXPECT_TRUE(view_.visible["mnuIPaddress2"]);
    EXPECT_FALSE(view_.visible["mnuIPaddress3"]);
    EXPECT_EQ(cap("mnuPrevFiles1"), "&1 ../demo/demo.kvd");
    EXPECT_TRUE(view_.visible["mnuPrevFiles1"]);
    EXPECT_FALSE(view_.visible["mnuPrevFiles2"]);
    EXPECT_EQ(cap("mnuEditorFileDef"), "&Editor ../bin/gedit");
    EXPECT_TRUE(view_.checked["mnuDownloadPassword"]);
    EXPECT_TRUE(view_.enabled["mnuCalculator"]);
    session_->mnuCalculator();
    EXPECT_EQ(view_.started.back(), "/usr/bin/kcalc|");
}

TEST_F(SessionTest, OpeningChoosesTheDefinitionsOrTheSiteFile) {
    auto& s = start();
    // Only a .kvb name is taken as the site file. The loop below shows that ".KVD", ".txt" and a
    // name with no extension are all taken as definitions files.
    s.openFile("/srv/a/site.kvb");
    EXPECT_EQ(s.siteFile(), "/srv/a/site.kvb");
    EXPECT_EQ(view_.panelText[2], "../a/site.kvb");
    EXPECT_EQ(view_.panelTip[2], "Site File: /srv/a/site.kvb");
    EXPECT_EQ(view_.panelTip[1], "Object Definitions File");
    EXPECT_TRUE(view_.enabled["mnuDownloadBrindlecor"]);
    EXPECT_FALSE(view_.enabled["mnuMakeDefinitions"]);

    for (const char* name : {"/srv/b/room.KVD", "/srv/b/notes.txt", "/srv/b/noextension"}) {
        s.openFile(name);
        EXPECT_EQ(s.definitionsFile(), name);
        EXPECT_EQ(s.siteFile(), "/srv/a/site.kvb") << "the site file stays";
        EXPECT_EQ(view_.panelTip[1], std::string("Definitions File: ") + name);
        // Opening a definitions file empties the site panel and greys Download until a make writes
        // a site file, while siteFile() still holds the old path.
        EXPECT_EQ(view_.panelText[2], "");
        EXPECT_EQ(view_.panelTip[2], "Site File");
        EXPECT_TRUE(view_.enabled["mnuMakeDefinitions"] && view_.enabled["mnuMakeandDownload"] &&
                    view_.enabled["mnuEditor"]);
        EXPECT_FALSE(view_.enabled["mnuDownloadBrindlecor"]);
    }
    // The recent list is newest first. After four opens the first one, site.kvb, is at index 3 and
    // saved as EditFile4, and the menu shows entry 2 as "../b/notes.txt".
    EXPECT_EQ(s.recentFiles()[0], "/srv/b/noextension");
    EXPECT_EQ(s.recentFiles()[3], "/srv/a/site.kvb");
    EXPECT_EQ(settings().getSetting("EditFile4", ""), "/srv/a/site.kvb");
    EXPECT_EQ(cap("mnuPrevFiles2"), "&2 ../b/notes.txt");

    // The index counts from 1, so 4 is recentFiles()[3]. Reopening it moves it to the front and
    // pushes the others down one.
    s.mnuPrevFiles(4);
    EXPECT_EQ(s.siteFile(), "/srv/a/site.kvb");
    EXPECT_EQ(s.recentFiles()[0], "/srv/a/site.kvb");
    EXPECT_EQ(s.recentFiles()[1], "/srv/b/noextension");
}

TEST_F(SessionTest, OpenDialogStartsBesideTheLastFileAndCancelChangesNothing) {
    auto& s = start();
    s.mnuOpenFile();
    ASSERT_EQ(view_.dialogs.size(), 1u);
    // No usable recent file yet, so the dialog starts in Platform::homeFolder. The queue is empty,
    // so the dialog is cancelled and nothing is opened.
    EXPECT_EQ(view_.dialogs[0].startFolder, "/home/user");
    EXPECT_EQ(view_.dialogs[0].filter, "Brindlecor Files (*.KVD;*.KVB)|*.KVD;*.KVB|All Files (*.*)|*.*");
    EXPECT_TRUE(s.definitionsFile().empty());

    view_.files.push_back(dir_.file("defs.kvd"));
    s.mnuOpenFile();
    EXPECT_EQ(s.definitionsFile(), dir_.file("defs.kvd"));
    // This third dialog starts in the folder of the file just opened. The queue is empty again, so
    // Cancel keeps defs.kvd.
    s.mnuOpenFile();
    EXPECT_EQ(view_.dialogs.back().startFolder, dir_.path());
    EXPECT_EQ(s.definitionsFile(), dir_.file("defs.kvd"));
}

TEST_F(SessionTest, DownloadTargetCommands) {
    auto& s = start();
    // The address is the text before the first space. The third entry has the same address as the
    // first, so it replaces that entry at the front; the list then holds two entries and entry 3
    // is "". The fourth is refused and the address stays 192.168.1.40.
    view_.inputs = {"192.168.1.40 Lab", "192.168.1.41", "192.168.1.40 Office", "1.2.3.300 Bad"};
    for (int i = 0; i < 4; ++i) s.mnuEthernetIPAddress();
    EXPECT_EQ(view_.prompts[0],
              "Tamarquill|New IP Address for Downloading\r\nFollowed by Optional name of system|127.0.0.1");
    EXPECT_EQ(view_.boxes.back(),
              "Tamarquill|\"1.2.3.300\" is not an IP address: each of its numbers must be from 0 to 255");
    EXPECT_EQ(s.downloadAddress(), "192.168.1.40");
    EXPECT_EQ(s.ipList()[0], "192.168.1.40 Office");
    EXPECT_EQ(s.ipList()[1], "192.168.1.41");
    EXPECT_EQ(s.ipList()[2], "");
    EXPECT_EQ(cap("mnuEthernetIPAddress"), "IP &Address for Download: 192.168.1.40");
    EXPECT_EQ(view_.panelText[4], "192.168.1.40:26481");

    // Choosing entry 2 moves it to the front and saves the reordered list: IPList2 now holds the
    // ".40 Office" entry.
    s.mnuIPaddress(2);
    EXPECT_EQ(s.downloadAddress(), "192.168.1.41");
    EXPECT_EQ(view_.panelText[4], "192.168.1.41") << "an entry chosen from the list shows no port";
    EXPECT_EQ(cap("mnuIPaddress1"), "&1 192.168.1.41");
    EXPECT_EQ(settings().getSetting("IPList2", ""), "192.168.1.40 Office");

    // "1234" is taken. Then "70000" is out of range, "" changes nothing and "12ab" is refused, so
    // the port stays 1234. Once the port has changed, the caption says "Downloading" where the
    // start-up caption says "Download".
    view_.inputs = {"1234", "70000", "", "12ab"};
    s.mnuPortDownload();
    EXPECT_EQ(view_.prompts.back(), "Tamarquill|New Port Address for Downloading|26481");
    EXPECT_EQ(cap("mnuPortDownload"), "Port Address for Downloading: 1234");
    EXPECT_EQ(view_.panelText[4], "192.168.1.41:1234");
    for (int i = 0; i < 3; ++i) s.mnuPortDownload();
    EXPECT_EQ(s.downloadPort(), 1234);
    EXPECT_EQ(settings().getSetting("DownloadPort", ""), "1234");
    EXPECT_EQ(view_.boxes.back(),
              "Tamarquill|\"12ab\" is not a port number: it must be a whole number from 1 to 65535");

    s.mnuResetDefaults();
    EXPECT_EQ(cap("mnuEthernetIPAddress"), "IP &Address for Download: 192.168.1.250");
    EXPECT_EQ(cap("mnuPortDownload"), "Port Address for Downloading: 26481");
    EXPECT_EQ(view_.panelText[4], "192.168.1.250:26481");
    EXPECT_EQ(settings().getSetting("DownloadPort", ""), "26481");
    EXPECT_EQ(s.ipList()[0], "192.168.1.41") << "the list is kept";

    // Clearing the list deletes its settings, so getSetting falls back to its default "gone", and
    // it leaves the current address as it was.
    s.mnuClearIPlist();
    EXPECT_FALSE(view_.visible["mnuIPaddress1"]);
    EXPECT_EQ(settings().getSetting("IPList1", "gone"), "gone");
    EXPECT_EQ(s.downloadAddress(), "192.168.1.250");
}

TEST_F(SessionTest, DownloadPasswordIsStoredScrambledOrDeleted) {
    auto& s = start();
    // "abc" sets the password and saves it as 16 scrambled bytes. The empty answer to the second
    // prompt removes both the check mark and the setting.
    view_.inputs = {"abc", ""};
    s.mnuDownloadPassword();
    EXPECT_EQ(view_.prompts[0], "Tamarquill|Enter Download Password|");
    EXPECT_TRUE(view_.checked["mnuDownloadPassword"]);
    const auto expected = scramblePassword("abc");
    EXPECT_EQ(settings().getSetting("Password", ""),
              std::string(reinterpret_cast<const char*>(expected.data()), 16));
    s.mnuDownloadPassword();
    EXPECT_FALSE(view_.checked["mnuDownloadPassword"]);
    EXPECT_EQ(settings().getSetting("Password", "none"), "none");
    EXPECT_TRUE(isNoDownloadPassword(s.downloadPassword()));
}

TEST_F(SessionTest, OverridePromptsCaptionsAndRefusals) {
    auto& s = start();
    struct Case {
        OverrideKind kind;
        const char* item;
        const char* answer;
        const char* caption;
        bool checked;
    } cases[] = {
        {OverrideKind::DeviceName, "mnuDeviceName", "Lab", "Device Name - Lab", true},
        {OverrideKind::DeviceName, "mnuDeviceName", "", "Device Name", false},
        {OverrideKind::InitializeP1, "mnuInitializeP1", "&H1F", "Initialize P1 - 31", true},
        {OverrideKind::InitializeP1, "mnuInitializeP1", "12abc", "Initialize P1 - 12", true},
        {OverrideKind::InitializeP1, "mnuInitializeP1", "xyz", "Initialize P1 - 0", true},
        {OverrideKind::InitializeP1, "mnuInitializeP1", "70000", "Initialize P1 - 0", true},  // refused
        {OverrideKind::DefaultIpAddress, "mnuDefaultIPAddress", "10.0.0.9", "Default IP Address - 10.0.0.9",
         true},
        {OverrideKind::DefaultIpAddress, "mnuDefaultIPAddress", "10.0.0.256", "Default IP Address - 10.0.0.9",
         true},
        {OverrideKind::AccessPassword, "mnuAccessPassword", "admin:pw", "Access Password - admin:********",
         true},
        {OverrideKind::MasterPassword, "mnuMasterPassword", "root:pw", "Master Password - root:********",
         true},
        {OverrideKind::DeviceName, "mnuDeviceName", "Evil\r\nX: y", "Device Name", false},  // refused
    };
    // Each case queues one answer. A refused answer is then asked for again, gets "" and is
    // dropped, so the caption and check mark from the previous case of that kind stay.
    for (const auto& c : cases) {
        view_.inputs = {c.answer};
        s.promptOverride(c.kind);
        EXPECT_EQ(cap(c.item), c.caption) << c.answer;
        EXPECT_EQ(view_.checked[c.item], c.checked) << c.answer;
    }
    // "12abc" shows as 12 and "xyz" as 0, yet both are kept as typed. Only 70000 falls outside
    // -32768..32767 and is refused.
    EXPECT_EQ(s.override(OverrideKind::InitializeP1).value, "xyz") << "a refused value leaves the old one";
    EXPECT_EQ(view_.boxes[0], "Override File Data|\"70000\" is not a number from -32768 to 32767");
    EXPECT_EQ(view_.boxes.back(), "Override File Data|\"Evil\\r\\nX: y\" has a control character (\\r)");
    EXPECT_EQ(view_.prompts[2],
              "Override File Data|Initialize P1 to what number?\r\n\r\n(Hex entered as &Hxx)\r\n\r\n|");
    EXPECT_EQ(view_.prompts[3],
              "Override File Data|Initialize P1 to what number?\r\n\r\n(Hex entered as "
              "&Hxx)\r\n\r\n|&H1F")
        << "the prompt offers the value as typed";
    // The refused 70000 and 10.0.0.256 were each asked for again.
    EXPECT_EQ(view_.prompts[6],
              "Override File Data|Initialize P1 to what number?\r\n\r\n(Hex entered as &Hxx)\r\n\r\n|70000");
    EXPECT_EQ(
        view_.prompts[10],
        "Override File Data|Access Password\r\n\r\nType Username:Password for a total of 24 characters|");
}

// DHCP is saved as "On"/"Off" text. Saving writes each checked override and deletes the key of
// each unchecked one, so "Access Password" is absent.
TEST_F(SessionTest, DhcpSaveAndLoad) {
    auto& s = start();
    view_.yesNo = {YesNoCancel::Yes};
    s.mnuDHCP();
    EXPECT_EQ(view_.boxes.back(), "Override File Data|Turn DHCP on?");
    EXPECT_EQ(cap("mnuDHCP"), "DHCP - ON");
    view_.inputs = {"&H80", "Lab"};
    s.promptOverride(OverrideKind::InitializeP1);
    s.promptOverride(OverrideKind::DeviceName);
    EXPECT_EQ(cap("mnuInitializeP1"), "Initialize P1 - 128");
    s.mnuSaveOverrides();
    EXPECT_EQ(settings().getSetting("DHCP", ""), "On");
    EXPECT_EQ(settings().getSetting("Initialize P1", ""), "&H80");
    EXPECT_EQ(settings().getSetting("Device Name", ""), "Lab");
    EXPECT_EQ(settings().getSetting("Access Password", "absent"), "absent");

    view_.yesNo = {YesNoCancel::No, YesNoCancel::Cancel};
    s.mnuDHCP();
    EXPECT_EQ(cap("mnuDHCP"), "DHCP - OFF");
    // Cancel keeps "Off" as the value but unchecks it, so the next save deletes the DHCP key.
    s.mnuDHCP();
    EXPECT_EQ(cap("mnuDHCP"), "DHCP");
    EXPECT_FALSE(view_.checked["mnuDHCP"]);
    EXPECT_EQ(s.override(OverrideKind::Dhcp).value, "Off");
    s.mnuSaveOverrides();
    EXPECT_EQ(settings().getSetting("DHCP", "deleted"), "deleted");

    // Loading shows the stored text, so P1 reads "&H80" and not the 128 that a prompt shows. An
    // absent key unchecks its override.
    s.mnuLoadSavedOverrides();
    EXPECT_EQ(cap("mnuInitializeP1"), "Initialize P1 - &H80") << "loading shows the stored text";
    EXPECT_EQ(cap("mnuDeviceName"), "Device Name - Lab");
    EXPECT_EQ(cap("mnuDHCP"), "DHCP");
    EXPECT_EQ(cap("mnuMasterPassword"), "Master Password");
    EXPECT_FALSE(view_.checked["mnuMasterPassword"]);
    EXPECT_TRUE(view_.checked["mnuDeviceName"]);
}

TEST_F(SessionTest, MakeWithAnErrorShowsItAndMakeAndDownloadSendsNothing) {
    auto& s = start();
    s.openFile(dir_.file("broken.kvd"));
    // Cancel answers the error box and the make stops there. The error panel (3) says "Errors",
    // the log turns to error colours and nothing is sent.
    view_.okCancel = {Answer::Cancel};
    s.mnuMakeandDownload();
    EXPECT_EQ(view_.panelText[3], "Errors");
    EXPECT_TRUE(view_.errorColours);
    ASSERT_FALSE(view_.boxes.empty());
    EXPECT_EQ(view_.boxes[0], "Tamarquill Error| Error: \r\n\r\nDo not understand Motor wd");
    EXPECT_NE(view_.log.find("Tamarquill Stopped Processing due to Errors"), std::string::npos);
    EXPECT_TRUE(socket_.sent.empty());

    // With Silent Errors checked the same failed make shows no box but still sets the error state.
    s.mnuSilentErrors();
    EXPECT_TRUE(view_.checked["mnuSilentErrors"]);
    view_.boxes.clear();
    s.mnuMakeDefinitions();
    EXPECT_TRUE(view_.boxes.empty()) << "silent errors ask nothing";
    EXPECT_EQ(view_.panelText[3], "Errors");

    s.openFile(dir_.file("defs.kvd"));
    EXPECT_EQ(view_.panelText[3], "Errors") << "opening alone does not clear the error state";
    // Only a make that succeeds clears the error panel and colours. It also takes the site file
    // from the $sitefile line of defs.kvd.
    s.mnuMakeDefinitions();
    EXPECT_EQ(view_.panelText[3], "");
    EXPECT_FALSE(view_.errorColours);
    EXPECT_EQ(s.siteFile(), dir_.file("out.kvb"));
    EXPECT_TRUE(view_.enabled["mnuDownloadBrindlecor"]);
    EXPECT_EQ(view_.panelTip[2], "Site File: " + dir_.file("out.kvb"));
    // The symbol file goes beside the image, named as the emulator looks for it, so that what was made
    // here is named in its objects panel; the designed log is as it was.
    EXPECT_NE(dir_.read("out.symbols.json").find("\"temp\""), std::string::npos);
    EXPECT_EQ(view_.log.find("symbol"), std::string::npos);
    EXPECT_EQ(view_.statusMessage, "");
    // Where it cannot be written, the window says so and the image stands.
    std::filesystem::remove(dir_.file("out.symbols.json"));
    // A folder in the symbol file's place makes its write fail. The status message starts with the
    // reason, as rfind at 0 checks, while the image is still written and no error is set.
    std::filesystem::create_directory(dir_.file("out.symbols.json"));
    s.mnuMakeDefinitions();
    EXPECT_EQ(
        view_.statusMessage.rfind("cannot write the symbol file " + dir_.file("out.symbols.json") + ": ", 0),
        0u)
        << view_.statusMessage;
    EXPECT_EQ(view_.panelText[3], "");
    EXPECT_TRUE(std::filesystem::exists(dir_.file("out.kvb")));
}

TEST_F(SessionTest, MakeAndDownloadRunsTheDownloadToItsEnd) {
    auto& s = start();
    s.openFile(dir_.file("defs.kvd"));
    // Make and Download sends one erase to the default target and waits for its answer. The erase
    // is for page 40h, as the download panel (5) shows.
    s.mnuMakeandDownload();
    ASSERT_EQ(socket_.sent.size(), 1u);
    EXPECT_EQ(socket_.address + ":" + std::to_string(socket_.port), "127.0.0.1:26481");
    EXPECT_EQ(socket_.sent[0][0], download::CMD_ERASE);
    EXPECT_EQ(view_.panelText[5], "Erase:40h");
    s.mnuDownloadBrindlecor();
    EXPECT_EQ(socket_.sent.size(), 1u) << "a second download is refused while one runs";
    // Each answer brings the next request, until the restart ends the download with "Download OK".
    answerAll();
    EXPECT_FALSE(s.downloading());
    EXPECT_EQ(view_.panelText[5], "Download OK");
    EXPECT_EQ(socket_.sent.back()[0], download::CMD_RESTART);
    EXPECT_EQ(view_.boxes.back(), "Tamarquill Warning|Downloaded File has No Password");
    EXPECT_TRUE(view_.errorColours);
    EXPECT_EQ(view_.panelText[3], "") << "the warning colours the log but is no error";
}

TEST_F(SessionTest, ApplyOverridesToDownloadSendsTheCheckedOnesOnly) {
    const auto& tree = menuTree();
    // The menu tree puts Apply Overrides two lines after Master Password, with a separator
    // between, and marks it checkable.
    const auto at = std::find_if(tree.begin(), tree.end(), [](const MenuLine& line) {
        return line.ref.item == Item::mnuApplyOverrides;
    });
    ASSERT_NE(at, tree.end());
    EXPECT_EQ(at->caption, "Apply Overrides to Download");
    EXPECT_TRUE(at->checkable);
    EXPECT_EQ((at - 2)->ref.item, Item::mnuMasterPassword) << "after the six overrides and a separator";

    auto& s = start();
    EXPECT_FALSE(s.applyingOverrides());
    s.openFile(dir_.file("defs.kvd"));
    s.mnuMakeDefinitions();
    // Only Device Name is prompted, so only "Lab" is used.
    view_.inputs = {"Lab", "Kitchen"};
    s.promptOverride(OverrideKind::DeviceName);
    // The No here makes DHCP "Off" and checked. The queued Cancel is used by the mnuDHCP call
    // further down, which unchecks it.
    view_.yesNo = {YesNoCancel::No, YesNoCancel::Cancel};
    s.mnuDHCP();  // DHCP - OFF, checked
    // The page 0x40 that the last download programmed.
    auto firstPage = [this] {
        // The newest program datagram for page 0x40 (byte 2). Its data starts at byte 20 and is
        // 256 bytes long.
        for (auto d = socket_.sent.rbegin(); d != socket_.sent.rend(); ++d)
            if ((*d)[0] == download::CMD_PROGRAM && (*d)[2] == 0x40)
                return std::vector<uint8_t>(d->begin() + 20, d->end());
        return std::vector<uint8_t>();
    };
    struct Case {
        bool apply;
        std::string name;
        uint8_t dhcp;
        std::string log;
    } cases[] = {
        {false, std::string(64, ' '), 0xFF, ""},
        {true, "Lab" + std::string(61, ' '), 0x00, "Override: Device Name - Lab\r\nOverride: DHCP - OFF\r\n"},
    };
    for (const auto& c : cases) {
        // Switched through trigger(), so the menu click reaches mnuApplyOverrides.
        if (s.applyingOverrides() != c.apply) s.trigger({Item::mnuApplyOverrides});
        EXPECT_EQ(view_.checked["mnuApplyOverrides"], c.apply);
        view_.log.clear();
        s.mnuDownloadBrindlecor();
        answerAll();
        const auto page = firstPage();
        ASSERT_EQ(page.size(), 256u);
        EXPECT_EQ(std::string(page.begin(), page.begin() + 64), c.name);
        EXPECT_EQ(page[0x64], c.dhcp);
        EXPECT_EQ(view_.log.substr(0, c.log.size()), c.log);
        if (!c.apply) {
            EXPECT_EQ(view_.log.find("Override"), std::string::npos);
        }
    }

    // Unchecked overrides do not count; a checked one that cannot be applied stops the download unsent, and
    // the last download's "Download OK" does not stay beside its error.
    s.mnuDHCP();  // Cancel: unchecked
    // A value loaded from the settings never passes the prompt's checks. This one is refused when
    // the download encodes it: nothing is sent, and the download panel's old "Download OK" is
    // cleared.
    settings().saveSetting("Initialize P1", "70000");
    s.mnuLoadSavedOverrides();
    const size_t sent = socket_.sent.size();
    EXPECT_EQ(view_.panelText[SessionView::kDownloadPanel], "Download OK");
    s.mnuDownloadBrindlecor();
    EXPECT_EQ(socket_.sent.size(), sent);
    EXPECT_EQ(view_.panelText[SessionView::kDownloadPanel], "");
    EXPECT_EQ(view_.panelText[SessionView::kErrorPanel], "Errors");
    EXPECT_EQ(view_.boxes.back(),
              "Tamarquill Error|Downloading Error: \r\n\r\nInitialize P1 \"70000\" cannot be "
              "applied: not a number from -32768 to 32767");
    // A P1 text that is not wholly a number is not sent as the 0 its caption shows; a credential refused
    // names its user only.
    const struct {
        const char* key;
        const char* saved;
        const char* error;
    } refusals[] = {
        {"Initialize P1", "H80",
         "Initialize P1 \"H80\" cannot be applied: not a number: write it in decimal, or in hexadecimal "
         "after "
         "&H or octal after &O"},
        {"Access Password", "admin:secret\xE9",
         "Access Password \"admin:********\" cannot be applied: has a character that is not 7-bit ASCII"},
    };
    // Each round first deletes the saved P1, so only the case's key is checked. "H80" has no "&"
    // and so is no number. The non-ASCII credential is refused with its password masked in the
    // box, the log and the caption.
    for (const auto& r : refusals) {
        settings().deleteSetting("Initialize P1");
        settings().saveSetting(r.key, r.saved);
        s.mnuLoadSavedOverrides();
        s.mnuDownloadBrindlecor();
        EXPECT_EQ(socket_.sent.size(), sent);
        EXPECT_EQ(view_.boxes.back(), std::string("Tamarquill Error|Downloading Error: \r\n\r\n") + r.error);
        EXPECT_EQ(view_.log.find("secret"), std::string::npos);
        EXPECT_EQ(view_.captions["mnuAccessPassword"].find("secret"), std::string::npos);
        settings().deleteSetting(r.key);
    }
    settings().deleteSetting("Initialize P1");
    // A saved name that no prompt has seen is refused on its way to the device, and shown harmless.
    settings().saveSetting("Device Name", "Evil\r\nSet-Cookie: a=b");
    s.mnuLoadSavedOverrides();
    s.mnuDownloadBrindlecor();
    EXPECT_EQ(socket_.sent.size(), sent);
    EXPECT_EQ(
        view_.boxes.back(),
        "Tamarquill Error|Downloading Error: \r\n\r\nDevice Name \"Evil\\r\\nSet-Cookie: a=b\" cannot be "
        "applied: has a control character (\\r)");
    settings().deleteSetting("Device Name");
    // With nothing saved every override is unchecked, so the log starts with the note that none is
    // checked and the name goes out blank.
    s.mnuLoadSavedOverrides();  // nothing saved: every override unchecked
    view_.log.clear();
    s.mnuDownloadBrindlecor();
    answerAll();
    EXPECT_EQ(view_.log.rfind("Apply Overrides to Download: no override is checked\r\n", 0), 0u) << view_.log;
    const auto page = firstPage();
    ASSERT_EQ(page.size(), 256u);
    EXPECT_EQ(std::string(page.begin(), page.begin() + 64), std::string(64, ' '));
}

TEST_F(SessionTest, DownloadTimesOutAndABusyLocalPortIsReported) {
    // A failed bind is reported with the local port from Platform (26000) and sends nothing. The
    // next download tries to bind again.
    socket_.bindWorks = false;
    auto& s = start();
    s.openFile(dir_.file("defs.kvd"));
    s.mnuMakeDefinitions();
    s.mnuDownloadBrindlecor();
    EXPECT_TRUE(socket_.sent.empty());
    EXPECT_EQ(view_.boxes.back(),
              "Tamarquill Error|Downloading Error: \r\n\r\nCannot bind local UDP port 26000");

    socket_.bindWorks = true;
    s.mnuDownloadBrindlecor();
    ASSERT_EQ(socket_.sent.size(), 1u) << "the port is bound as soon as it is free";
    // The erase went out at second 1000. At 1030 the download still waits; at 1031 it times out
    // with the no-response error.
    now_ += 30;
    s.onTick();
    EXPECT_TRUE(s.downloading());
    now_ += 1;
    s.onTick();
    EXPECT_FALSE(s.downloading());
    EXPECT_EQ(view_.boxes.back(),
              "Tamarquill Error|Downloading Error: \r\n\r\nNo Response From Brindlecor, Check Password or "
              "Connection");
}

TEST_F(SessionTest, ARunningDownloadIsStoppedOnRequestAndExitAsksFirst) {
    auto& s = start();
    s.openFile(dir_.file("defs.kvd"));
    s.mnuMakeDefinitions();
    s.mnuDownloadBrindlecor();
    ASSERT_TRUE(s.downloading());
    s.mnuDownloadBrindlecor();
    EXPECT_EQ(socket_.sent.size(), 1u);
    EXPECT_EQ(view_.statusMessage, "A download is running: wait for it to end, or press Escape to stop it");
    // Make and Download says the same before it makes: the make would be for nothing.
    view_.statusMessage.clear();
    // Kept so the test can show that the refused Make and Download wrote nothing to the log and
    // did not remake out.kvb.
    const std::string log = view_.log;
    std::filesystem::remove(dir_.file("out.kvb"));
    s.mnuMakeandDownload();
    EXPECT_EQ(view_.statusMessage, "A download is running: wait for it to end, or press Escape to stop it");
    EXPECT_EQ(view_.log, log);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("out.kvb")));
    EXPECT_EQ(socket_.sent.size(), 1u);

    // Exit while it runs: Cancel keeps both; OK stops the download, then closes.
    view_.okCancel = {Answer::Cancel, Answer::Ok};
    s.mnuExit();
    EXPECT_FALSE(view_.closed);
    EXPECT_TRUE(s.downloading());
    EXPECT_EQ(view_.boxes.back(),
              "Tamarquill|A download is running. Exiting now stops it and leaves the device partly "
              "programmed.\r\n\r\nExit anyway?");
    s.stopDownload();
    EXPECT_FALSE(s.downloading());
    EXPECT_EQ(s.sender().outcome(), DownloadOutcome::Stopped);
    EXPECT_EQ(view_.panelText[SessionView::kDownloadPanel], "Download Stopped");
    EXPECT_NE(view_.log.find("Download stopped by the user: the device may hold part of the image\r\n"),
              std::string::npos);
    const size_t boxes = view_.boxes.size();
    // After a stop, neither ticks nor late answers send anything or open a box.
    now_ += 60;
    s.onTick();
    answerAll();
    EXPECT_EQ(socket_.sent.size(), 1u) << "nothing more is sent, and no time-out follows";
    EXPECT_EQ(view_.boxes.size(), boxes);
    EXPECT_TRUE(s.confirmClose()) << "nothing runs: no question";

    // A new download is running and the queued Ok confirms Exit, which stops it and then closes
    // the window.
    s.mnuDownloadBrindlecor();
    s.mnuExit();
    EXPECT_TRUE(view_.closed);
    EXPECT_FALSE(s.downloading());
}

TEST_F(SessionTest, ProgramsAndTheirFailures) {
    auto& s = start();
    // With no definitions file, Editor starts nothing.
    s.mnuEditor();
    EXPECT_TRUE(view_.started.empty()) << "no definitions file, nothing to edit";
    s.openFile("/srv/my sites/room.kvd");
    s.mnuEditor();
    // With no editor found, the default is the bare "xdg-open". The path goes to it as one
    // argument, spaces included.
    EXPECT_EQ(view_.started.back(), "xdg-open|/srv/my sites/room.kvd");
    s.mnuBrowser();
    EXPECT_EQ(view_.started.back(), "url|http://127.0.0.1");
    view_.startWorks = view_.urlWorks = false;
    s.mnuEditor();
    s.mnuBrowser();
    s.mnuCalculator();
    // Each failure gives its own "Not Found" box. The calculator box appears even though no
    // calculator was found at start-up.
    ASSERT_EQ(view_.boxes.size(), 3u);
    EXPECT_EQ(view_.boxes[0], "Tamarquill|Editor Not Found");
    EXPECT_EQ(view_.boxes[1], "Tamarquill|Browser Not Found");
    EXPECT_EQ(view_.boxes[2], "Tamarquill|Calculator Not Found");

    dir_.write("bin/myeditor", "");
    view_.files.push_back(dir_.file("bin/myeditor"));
    // The dialog starts in Platform::programFolder. The chosen path is saved and shown by its last
    // two parts; the next dialog is cancelled and leaves it set.
    s.mnuEditorFileDef();
    EXPECT_EQ(view_.dialogs.back().startFolder, dir_.path());
    EXPECT_EQ(view_.dialogs.back().filter, "EXE Files (*.EXE)|*.EXE|All Files (*.*)|*.*");
    EXPECT_EQ(cap("mnuEditorFileDef"), "&Editor ../bin/myeditor");
    EXPECT_EQ(settings().getSetting("Editor", ""), dir_.file("bin/myeditor"));
    s.mnuEditorFileDef();  // cancelled
    EXPECT_EQ(s.editorPath(), dir_.file("bin/myeditor"));

    s.mnuExit();
    EXPECT_TRUE(view_.closed);
}

TEST_F(SessionTest, TheDefaultEditorIsNamedByItsPathAndAGreyedCalculatorSaysWhy) {
    const struct {
        std::set<std::string> installed;
        const char* editorCaption;
        const char* editor;
        bool calculator;
        const char* calculatorTip;
    } cases[] = {
        {{},
         "&Editor ",
         "xdg-open",
         false,
         "No calculator found: install gnome-calculator, kcalc, galculator or xcalc"},
        {{"xdg-open", "xcalc"}, "&Editor ../bin/xdg-open", "/usr/bin/xdg-open", true, ""},
    };
    // Each case starts a new session on the same view, so the empty tip in the second case shows
    // that the session clears the tip written in the first.
    for (const auto& c : cases) {
        view_.programs = c.installed;
        auto& s = start();
        EXPECT_EQ(cap("mnuEditorFileDef"), c.editorCaption);
        EXPECT_EQ(s.editorPath(), c.editor);
        EXPECT_EQ(view_.enabled["mnuCalculator"], c.calculator);
        EXPECT_EQ(view_.toolTips["mnuCalculator"], c.calculatorTip);
    }
    // Neither default editor is written to the settings.
    EXPECT_EQ(settings().getSetting("Editor", "<absent>"), "<absent>") << "the setting is left as it was";
}

}  // namespace
}  // namespace brindlecor::builder
