/*
 * Tests the options of brindlecorpc serve and of the window against a settings file in the
 * temporary folder. It covers the defaults, settings that replace them and every option given at
 * once. It also checks the exact text of each usage error and of settings values that cannot be
 * read.
 */
#include "server/runtime/serve_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "option_parser/option_parser.h"
#include "server/command_line/command_line.h"

namespace brindlecor::server {
namespace {

// The refusal of `brindlecorpc serve ARGS`, or of `brindlecorpc ARGS` for the window.
std::optional<std::string> refusalOf(const std::vector<std::string>& args, const SettingsStore& settings,
                                     ServeOptions& options, bool serve = true) {
    // Run means the arguments were accepted; any other outcome hands back its refusal text, so
    // nullopt means success.
    const cli::Outcome outcome = serve ? serveCommandLine(settings, options).interpret(args)
                                       : brindlecorpcCommandLine(settings, options).interpret(args);
    if (outcome.kind == cli::Outcome::Kind::Run) return std::nullopt;
    return outcome.refusal;
}

class ServeOptionsTest : public ::testing::Test {
  protected:
    // The pid in the name keeps concurrent test processes apart; removing the file first makes
    // each test start with no settings, so every default holds.
    void SetUp() override {
        path_ =
            (std::filesystem::temp_directory_path() / ("serve-options-" + std::to_string(getpid()) + ".conf"))
                .string();
        std::filesystem::remove(path_);
    }
    void TearDown() override { std::filesystem::remove(path_); }
    std::string path_;
};

TEST_F(ServeOptionsTest, DefaultsAndSettings) {
    SettingsStore settings(path_);
    ServeOptions o;
    // With no settings file and only an image, each field keeps its ServeOptions default: the UDP
    // ports are the download protocol's constants and the erase delay is kEraseWaitMs.
    ASSERT_FALSE(refusalOf({"site.kvb"}, settings, o));
    EXPECT_EQ(o.imagePath, "site.kvb");
    EXPECT_EQ(o.httpPort, 80);
    EXPECT_EQ(o.downloadPort, 26481);
    EXPECT_EQ(o.namePort, 26480);
    EXPECT_EQ(o.ramPort, 26482);
    EXPECT_EQ(o.datagramPort, 4096);
    EXPECT_EQ(o.serialPath, "");
    EXPECT_EQ(o.bindAddress, "");
    EXPECT_EQ(o.idleTimeoutMs, 10000);
    EXPECT_EQ(o.eraseDelayMs, 1000);
    EXPECT_FALSE(o.reloadOnChange);
    EXPECT_FALSE(o.pageHeadersOn()) << "auto is off on port 80";
    EXPECT_FALSE(o.requirePasswords);
    EXPECT_FALSE(o.httpPortGiven);

    // The key is saved as 'httpport' but expected as HttpPort below, so the test relies on keys
    // matching without regard to case.
    ASSERT_TRUE(settings.saveSetting("httpport", "8080"));
    ASSERT_TRUE(settings.saveSetting("PageHeaders", "off"));
    ASSERT_TRUE(settings.saveSetting("RequirePasswords", "On"));
    ServeOptions fromSettings;
    // A fresh store reads the file back. 'On' counts as on because the value is lowercased, and
    // PageHeaders off keeps headers off even away from port 80.
    ASSERT_FALSE(refusalOf({"site.kvb"}, SettingsStore(path_), fromSettings));
    EXPECT_EQ(fromSettings.httpPort, 8080);
    EXPECT_TRUE(fromSettings.httpPortGiven);
    EXPECT_FALSE(fromSettings.pageHeadersOn());
    EXPECT_TRUE(fromSettings.requirePasswords);
    // Reset so that requirePasswords in the next parse comes only from the flag; HttpPort 8080
    // stays saved and is overridden by --http-port 9000.
    ASSERT_TRUE(settings.saveSetting("RequirePasswords", "off"));

    ServeOptions all;
    const std::vector<std::string> every = {"--http-port",
                                            "9000",
                                            "--bind=127.0.0.1",
                                            "--download-port",
                                            "1",
                                            "--name-port",
                                            "2",
                                            "--ram-port",
                                            "3",
                                            "--datagram-port",
                                            "4",
                                            "--serial",
                                            "/dev/pts/9",
                                            "--page-headers",
                                            "auto",
                                            "--idle-timeout",
                                            "2",
                                            "--require-passwords",
                                            "--erase-delay",
                                            "0",
                                            "--reload-on-change",
                                            "--symbols",
                                            "x.json",
                                            "--control-port",
                                            "0",
                                            "--control-bind",
                                            "0.0.0.0",
                                            "--control-token=t",
                                            "--live-reload",
                                            "x.kvb"};
    ASSERT_FALSE(refusalOf(every, SettingsStore(path_), all));
    EXPECT_EQ(all.httpPort, 9000);
    EXPECT_TRUE(all.httpPortGiven);
    EXPECT_EQ(all.bindAddress, "127.0.0.1");
    EXPECT_EQ(all.downloadPort, 1);
    EXPECT_EQ(all.namePort, 2);
    EXPECT_EQ(all.ramPort, 3);
    EXPECT_EQ(all.datagramPort, 4);
    EXPECT_EQ(all.serialPath, "/dev/pts/9");
    EXPECT_EQ(all.idleTimeoutMs, 2000);
    EXPECT_EQ(all.eraseDelayMs, 0);
    EXPECT_TRUE(all.reloadOnChange);
    EXPECT_TRUE(all.pageHeadersOn()) << "auto is on away from port 80";
    EXPECT_EQ(all.imagePath, "x.kvb");
    EXPECT_TRUE(all.requirePasswords);
    EXPECT_EQ(all.symbolsPath, "x.json");
    EXPECT_EQ(all.controlPort, 0);
    EXPECT_EQ(all.controlBind, "0.0.0.0");
    EXPECT_EQ(all.controlToken, "t");
    EXPECT_TRUE(all.liveReload);
    // o was parsed without control options, so it shows their defaults.
    EXPECT_FALSE(o.controlPort) << "no control interface unless asked";
    EXPECT_EQ(o.controlBind, "127.0.0.1");

    // The window takes the same options without an image.
    ServeOptions window;
    // The option sets httpPortGiven whenever it is taken, whatever the number, so an explicit 80
    // counts as asked for.
    ASSERT_FALSE(refusalOf({"--http-port=80"}, SettingsStore(path_), window, false));
    EXPECT_TRUE(window.httpPortGiven) << "80 asked for is not the default 80";
    EXPECT_EQ(window.imagePath, "");
    // A second parse into the same options; it is accepted without an image, and imagePath stays
    // empty for the window.
    ASSERT_FALSE(refusalOf({"--symbols", "s.json"}, SettingsStore(path_), window, false));
    EXPECT_EQ(window.symbolsPath, "s.json");
}

TEST_F(ServeOptionsTest, UsageErrors) {
    // serve false interprets the arguments as the window's command line, where the control options
    // are unknown and a bare word is taken as a file or command.
    struct Case {
        std::vector<std::string> args;
        const char* message;
        bool serve = true;
    } cases[] = {
        {{}, "no image file given"},
        {{"a.kvb", "b.kvb"}, "only one image file may be given"},
        {{"a.kvb", "--http-port"}, "--http-port needs a value"},
        {{"a.kvb", "--http-port", "65536"}, "--http-port needs a port number 0-65535, not '65536'"},
        {{"a.kvb", "--ram-port", "-1"}, "--ram-port needs a port number 0-65535, not '-1'"},
        {{"a.kvb", "--name-port", "12x"}, "--name-port needs a port number 0-65535, not '12x'"},
        {{"a.kvb", "--page-headers", "yes"}, "--page-headers needs auto, on or off, not 'yes'"},
        {{"a.kvb", "--idle-timeout", "0"}, "--idle-timeout needs a number of seconds 1-86400, not '0'"},
        {{"a.kvb", "--erase-delay", "-5"}, "--erase-delay needs a number of milliseconds 0-60000, not '-5'"},
        {{"a.kvb", "--erase-delay", "60001"},
         "--erase-delay needs a number of milliseconds 0-60000, not '60001'"},
        {{"a.kvb", "--serial="}, "--serial needs a device path"},
        {{"a.kvb", "--bind", "somewhere"}, "--bind needs an IP address, not 'somewhere'"},
        {{"a.kvb", "--colour", "red"}, "unknown option '--colour'"},
        {{"a.kvb", "--reload-on-change=yes"}, "--reload-on-change takes no value"},
        {{"a.kvb", "--symbols="}, "--symbols needs a file name"},
        {{"a.kvb", "--control-port", "x"}, "--control-port needs a port number 0-65535, not 'x'"},
        {{"a.kvb", "--control-port", "1", "--control-bind", "here"},
         "--control-bind needs an IP address, not 'here'"},
        {{"a.kvb", "--control-port", "1", "--control-bind", "192.168.1.2"},
         "--control-bind 192.168.1.2 needs --control-token: the control interface listens beyond this "
         "computer only "
         "with a token"},
        {{"a.kvb", "--control-token", "t"}, "--control-bind and --control-token need --control-port"},
        // A token that no header can carry as it stands would never match.
        {{"a.kvb", "--control-port", "1", "--control-token", "s3 cret"},
         "--control-token needs a token of visible ASCII characters, without spaces or line breaks"},
        {{"a.kvb", "--control-port", "1", "--control-token", "s3cret\r\n"},
         "--control-token needs a token of visible ASCII characters, without spaces or line breaks"},
        {{"a.kvb", "--control-port", "1", "--control-token="},
         "--control-token needs a token of visible ASCII characters, without spaces or line breaks"},
        {{"a.kvb", "--live-reload", "--page-headers", "off"},
         "--live-reload needs page headers: a script goes only into pages sent with a header, not with "
         "--page-headers off"},
        {{"--control-port", "1"}, "unknown option '--control-port'", false},
        // The window: the same options but two, and an image that must be there.
        {{"--serial", "/dev/ttyS0"},
         "the window chooses its serial port in the Comm menu; --serial is for 'brindlecorpc serve'",
         false},
        {{"--reload-on-change"}, "unknown option '--reload-on-change'", false},
        {{"--http-port", "x"}, "--http-port needs a port number 0-65535, not 'x'", false},
        {{"sreve"}, "sreve: no such file or command", false},
    };
    // The cases cover a missing or surplus image, out-of-range numbers, bad addresses, a token no
    // header could carry, and control options without a port.
    for (const auto& c : cases) {
        ServeOptions o;
        // Each case parses into fresh options and a fresh store. '(none)' is printed when a case
        // is accepted, so a wrong acceptance fails with a readable message.
        const auto error = refusalOf(c.args, SettingsStore(path_), o, c.serve);
        EXPECT_EQ(error.value_or("(none)"), c.message);
    }
    // One unreadable setting at a time: HttpPort is deleted first, so the 'eighty' left by the
    // first pass cannot be the refusal in the RequirePasswords pass.
    for (const auto& [key, value] : {std::pair{"HttpPort", "eighty"}, {"RequirePasswords", "maybe"}}) {
        SettingsStore fresh(path_);
        ASSERT_TRUE(fresh.deleteSetting("HttpPort"));
        ASSERT_TRUE(fresh.saveSetting(key, value));
        ServeOptions o;
        const auto error = refusalOf({"a.kvb"}, SettingsStore(path_), o);
        ASSERT_TRUE(error) << key;
        // Only the key is checked, not the whole text, which loadSettings builds through
        // unreadableValue.
        EXPECT_NE(error->find(key), std::string::npos) << *error;
    }
}

}  // namespace
}  // namespace brindlecor::server
