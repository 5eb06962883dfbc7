// The settings files of both programs as people and other tools leave them: `brindlecorpc serve` keeps
// password protection on, or does not start, whatever its file holds; `tamarquill download` and
// `tamarquill password` name what they cannot use, and a rewrite keeps the rest of the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "server/emulation/image_fixture.h"
#include "tests/support/loopback.h"
#include "tests/support/program.h"
#include "tests/support/project.h"

namespace brindlecor::testing {
namespace {

// The admin/ folder carries the passwordrequired marker and the definitions give $accesspassword,
// so /admin/index.htm answers 401 only while protection is on. Each case rewrites the settings
// file, then expects one of two outcomes: serve refuses with the given status and exact stderr, or
// it serves, the protected page is refused, and stderr is exactly the given text.
TEST(Settings, ServeKeepsPasswordProtectionOnOrDoesNotStart) {
    // A site whose folder admin/ asks for the access credential.
    const Project site("$accesspassword \"admin:lab\"\r\n");
    site.dir.write("site/index.htm", "x");
    site.dir.write("site/admin/index.htm", "x");
    site.dir.write("site/admin/passwordrequired", "");
    // Each case serves the image this make writes, so a failed make leaves nothing to run.
    ASSERT_EQ(site.make().status, 0);
    const TempDir& dir = site.dir;
    const std::string file = dir.file("cfg/BrindlecorPC.conf");
    // Serve adds this tail whenever it cannot tell what the file sets. The cases that end in it
    // expect status 1. The --require-passwords case shows that the flag removes both the tail and
    // the refusal, but not the report of the damaged line.
    const std::string unsure = "brindlecorpc serve: RequirePasswords cannot be read from " + file +
                               "; not serving with password protection off (mend the file, or give "
                               "--require-passwords)\n";
    struct Case {
        const char* name;
        std::function<void()> write;
        std::vector<std::string> extra;
        // Any status other than 0 runs the program to its end. A status of 0 runs it in the
        // background, because a serving program does not end by itself.
        int status;       // 0: serves, and the protected page answers 401
        std::string err;  // all of stderr
    } cases[] = {
        {"a comment",
         [&] { dir.write("cfg/BrindlecorPC.conf", "[Config]\n; lab box\nRequirePasswords=on\n"); },
         {},
         0,
         ""},
        {"a byte-order mark, lower case, CR LF",
         [&] { dir.write("cfg/BrindlecorPC.conf", "\xEF\xBB\xBF[config]\r\nrequirepasswords = on\r\n"); },
         {},
         0,
         ""},
        {"a damaged line beside the setting",
         [&] { dir.write("cfg/BrindlecorPC.conf", "[Config]\nRequirePasswords=on\nlab box\n"); },
         {},
         0,
         "brindlecorpc serve: settings file " + file +
             ", line 3: neither KEY=VALUE, a [section] nor a comment: \"lab box\"\n"},
        {"a damaged line that may be the setting",
         [&] { dir.write("cfg/BrindlecorPC.conf", "[Config]\nRequirePasswords\n"); },
         {},
         1,
         "brindlecorpc serve: settings file " + file +
             ", line 2: neither KEY=VALUE, a [section] nor a comment: \"RequirePasswords\"\n" + unsure},
        {"the same with --require-passwords",
         [&] { dir.write("cfg/BrindlecorPC.conf", "[Config]\nRequirePasswords\n"); },
         {"--require-passwords"},
         0,
         "brindlecorpc serve: settings file " + file +
             ", line 2: neither KEY=VALUE, a [section] nor a comment: \"RequirePasswords\"\n"},
        {"a folder",
         [&] { std::filesystem::create_directories(file); },
         {},
         1,
         "brindlecorpc serve: settings file " + file + " is a folder\n" + unsure},
        {"a FIFO",
         [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         {},
         1,
         "brindlecorpc serve: settings file " + file + " is not a regular file\n" + unsure},
        {"a value that is not on or off",
         [&] { dir.write("cfg/BrindlecorPC.conf", "[Config]\nRequirePasswords=yes\n"); },
         {},
         2,
         "brindlecorpc serve: the setting RequirePasswords \"yes\" in " + file +
             " is not on or off\nUsage: brindlecorpc serve IMAGE.kvb [OPTIONS]\nTry 'brindlecorpc serve "
             "--help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder and FIFO cases leave something at the file's path that a plain write could
        // not replace, so the whole cfg folder is made anew for each case.
        std::filesystem::remove_all(dir.file("cfg"));
        std::filesystem::create_directories(dir.file("cfg"));
        c.write();
        ServePorts ports;
        std::vector<std::string> args = ports.serveArgs(dir.file("out.kvb"));
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The program finds its settings through XDG_CONFIG_HOME, so the file it reads is
        // cfg/BrindlecorPC.conf inside this test's folder.
        const std::vector<std::string> env{"XDG_CONFIG_HOME=" + dir.file("cfg")};
        if (c.status != 0) {
            const RunResult r = runProgram(programPath("brindlecorpc"), args, "", env);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.err);
            // A refusal must come before anything goes to stdout, so stdout is expected empty.
            EXPECT_EQ(r.out, "");
            continue;
        }
        BackgroundProgram server(programPath("brindlecorpc"), args, env);
        // waitForOutput gives false if the server exits first or never prints its address; the
        // attached stderr then shows why.
        ASSERT_TRUE(server.waitForOutput("http://")) << server.err();
        // 25 is the length of the status line "HTTP/1.0 401 Unauthorized", so only the status line
        // is compared, not headers or body.
        EXPECT_EQ(httpGet(ports.http, "/admin/index.htm").substr(0, 25), "HTTP/1.0 401 Unauthorized");
        // stop signals the server and reaps it. A process killed by the signal would report 128
        // plus the signal number, so 0 means the server handled the signal and exited cleanly.
        EXPECT_EQ(server.stop(), 0);
        // stderr is compared only after stop, so the file holds everything the server wrote.
        EXPECT_EQ(server.err(), c.err);
    }
}

// The file has CR LF endings and a comment, as other tools leave it; the parser must get past both
// to reach the unusable value and name it with status 2.
TEST(Settings, DownloadNamesASettingItCannotUseAndSendsNothing) {
    TempDir dir;
    dir.write("cfg/Tamarquill.conf", "[Config]\r\n; lab\r\nDownloadPort=abc\r\n");
    dir.write("site.kvb", ImageFixture().text());
    const std::vector<std::string> env{"XDG_CONFIG_HOME=" + dir.file("cfg")};
    // Refused before any datagram is sent, so without the 30-second wait for an answer.
    const RunResult r = runProgram(programPath("tamarquill"),
                                   {"download", dir.file("site.kvb"), "--local-port", "0"}, "", env);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tamarquill download: the setting DownloadPort \"abc\" in " +
                         dir.file("cfg/Tamarquill.conf") +
                         " is not a port number 1-65535 (--port gives the port)\n");
    EXPECT_EQ(r.out, "");
}

TEST(Settings, PasswordKeepsTheRestOfTheFileAndSaysWhatItCuts) {
    TempDir dir;
    // A byte-order mark, a comment before any section, a lower-case section name, spaces around
    // '=', a damaged line, a blank line and a second section must all come through the rewrite.
    const std::string before =
        "\xEF\xBB\xBF; lab box\r\n[config]\r\nDownloadPort = 9000\r\nlab "
        "box\r\n\r\n[Window]\r\nGeometry=1\r\n";
    dir.write("cfg/Tamarquill.conf", before);
    const std::vector<std::string> env{"XDG_CONFIG_HOME=" + dir.file("cfg")};
    const RunResult r =
        runProgram(programPath("tamarquill"), {"password"}, std::string(1000000, 'a') + "\n", env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Download password set\n");
    EXPECT_EQ(r.err,
              "tamarquill password: settings file " + dir.file("cfg/Tamarquill.conf") +
                  ", line 4: neither KEY=VALUE, a [section] nor a comment: \"lab box\"\n"
                  "tamarquill password: the password has 1000000 characters; only its first 16 are kept\n");
    // Password= goes in right after the last KEY=VALUE line of the config section, before the
    // damaged line, with that section's CR LF. Every other byte stays as it was.
    EXPECT_EQ(dir.read("cfg/Tamarquill.conf"),
              "\xEF\xBB\xBF; lab box\r\n[config]\r\nDownloadPort = 9000\r\nPassword=XQYPVSWRTUUTRWSV\r\nlab "
              "box\r\n\r\n"
              "[Window]\r\nGeometry=1\r\n");

    // A folder that cannot take the file: the settings file and the system's reason are named.
    dir.write("blocker", "");
    const RunResult blocked = runProgram(programPath("tamarquill"), {"password"}, "abc\n",
                                         {"XDG_CONFIG_HOME=" + dir.file("blocker")});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err, "tamarquill password: Cannot write settings file " +
                               dir.file("blocker/Tamarquill.conf") + ": Not a directory\n");
}

}  // namespace
}  // namespace brindlecor::testing
