// Downloads between the two programs over loopback: `tamarquill download` into `brindlecorpc serve`, the
// password stored by `tamarquill password`, the device's other UDP services, and the download core run
// in-process against the real server with a clock that can jump.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "builder/download/download_password.h"
#include "builder/download/download_sender.h"
#include "builder/download/testing_download.h"
#include "common/settings/settings_store.h"
#include "server/emulation/udp_services.h"
#include "tests/support/loopback.h"
#include "tests/support/program.h"

namespace brindlecor::testing {
namespace {

using builder::DownloadOutcome;
using builder::DownloadSender;

// The download's socket, on a UDP peer of the test (bound already); counts the datagrams it sends.
class PeerSocket : public builder::DownloadSocket {
  public:
    std::optional<std::string> bind(int) override { return std::nullopt; }
    bool bound() const override { return true; }
    bool send(const std::string&, int port, std::span<const uint8_t> bytes) override {
        ++sent;
        return peer.sendTo(port, std::string(bytes.begin(), bytes.end()));
    }
    UdpPeer peer;
    int sent = 0;
};

// Two sites made with `tamarquill make`, a settings folder, and a server of the first image on free ports.
struct Bench : ServePorts {
    TempDir dir;
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + dir.file("cfg")};
    std::unique_ptr<BackgroundProgram> server;

    // The images carry these download passwords; blobBytes of filler make the second one larger.
    // The emulator answers erases at once unless a test needs the device's own wait.
    explicit Bench(const std::string& passwordOne = "", const std::string& passwordTwo = "",
                   size_t blobBytes = 0, const std::string& eraseDelay = "0") {
        dir.write("site1/index.htm", "Hello one ^temp^\r\n");
        dir.write("site1/send.kvi", "sent");
        dir.write("site1/level.htm", "Level ^level^.");
        dir.write("site2/index.htm", "Second site\r\n");
        if (blobBytes) dir.write("site2/blob.bin", std::string(blobBytes, 'b'));
        make("one", "$devicename \"One\"\r\n$downloadpassword \"" + passwordOne +
                        "\"\r\ntemp db 25\r\norg 512\r\nlevel db 0\r\norg 65310\r\nsend db 0\r\n");
        make("two", "$devicename \"Two\"\r\n$downloadpassword \"" + passwordTwo + "\"\r\n");
        std::vector<std::string> args = serveArgs(dir.file("one.kvb"));
        args.insert(args.end(), {"--erase-delay", eraseDelay});
        server = std::make_unique<BackgroundProgram>(programPath("brindlecorpc"), args, env);
        EXPECT_TRUE(server->waitForOutput("http://")) << server->err();
    }
    void make(const std::string& stem, const std::string& body) {
        dir.write(stem + ".kvd", "$sitepath \"" + dir.file("site" + std::string(stem == "one" ? "1" : "2")) +
                                     "\"\r\n$sitefile \"" + dir.file(stem + ".kvb") + "\"\r\n" + body);
        const RunResult r = runProgram(programPath("tamarquill"), {"make", dir.file(stem + ".kvd")}, "", env);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    RunResult downloadCommand(const std::string& image, std::vector<std::string> more = {}) {
        std::vector<std::string> args{
            "download", dir.file(image),          "--to",         "127.0.0.1",
            "--port",   std::to_string(download), "--local-port", std::to_string(freePort(true))};
        args.insert(args.end(), more.begin(), more.end());
        return runProgram(programPath("tamarquill"), args, "", env);
    }
    std::string deviceName() {
        UdpPeer udp;
        udp.sendTo(name, "?");
        return udp.receive(5000).value_or("no answer");
    }
};

TEST(Download, CommandReplacesTheServedSite) {
    Bench bench("", "", 20000);  // image two passes 16 KiB: two blocks to erase
    EXPECT_NE(httpGet(bench.http, "/").find("Hello one 25"), std::string::npos);
    EXPECT_EQ(bench.deviceName(), "One" + std::string(61, ' '));

    const RunResult r = bench.downloadCommand("two.kvb", {"--verify"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Erase:80h\nErase:40h\nProg: 41h\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Prog: 40h\nVerify: 40h\nVerify: 41h\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Download OK\nWarning: Downloaded File has No Password\r\n"), std::string::npos);

    EXPECT_NE(httpGet(bench.http, "/").find("Second site"), std::string::npos);
    EXPECT_EQ(bench.deviceName(), "Two" + std::string(61, ' '));
    // Every download datagram and name query counted as a visit.
    EXPECT_NE(bench.server->out().find("127.0.0.1"), std::string::npos);
}

TEST(Download, RamWriteRecordsAndTheOutgoingDatagram) {
    Bench bench;
    UdpPeer listener, client;
    const int to = listener.port();
    // Registers 0x2D6-0x2DF: 127.0.0.1, the listener's port, data at RAM 0x100, 4 bytes; then the data; then
    // a record with a wrong check byte, which ends the datagram's processing.
    std::string records = {10, static_cast<char>(10 ^ 0xFF), static_cast<char>(0xD6), 0x02, 127, 0, 0, 1};
    records += {static_cast<char>(to & 0xFF), static_cast<char>(to >> 8), 0x00, 0x01, 4, 0};
    records += {4, static_cast<char>(4 ^ 0xFF), 0x00, 0x01, 'P', 'I', 'N', 'G'};
    records += {1, 0x00, 0x02, 0x01, 'X'};
    ASSERT_TRUE(client.sendTo(bench.ram, records));

    // A form that writes the register 0xFF1E sends the datagram from the outgoing port. Records that
    // arrived before a request are applied before it, so by its answer the RAM write service has been
    // through them: anything it would send is there by then.
    EXPECT_NE(httpGet(bench.http, "/send.kvi?send=1").find("sent"), std::string::npos);
    EXPECT_FALSE(client.receive(0)) << "the RAM write service does not answer";
    int from = 0;
    EXPECT_EQ(listener.receive(5000, &from).value_or("nothing"), "PING");
    EXPECT_EQ(from, bench.datagram);
}

TEST(Download, APageAskedForRightAfterARamWriteRecordShowsIt) {
    Bench bench;
    // Other clients keep the server busy, so that records and requests arrive while it is at work.
    std::atomic<bool> stop{false};
    std::vector<std::thread> others;
    for (int i = 0; i < 4; ++i)
        others.emplace_back([&] {
            while (!stop) httpGet(bench.http, "/");
        });
    UdpPeer client;
    // Each record sets RAM 0x200 (the object "level"); the request follows it at once.
    for (int value = 1; value <= 255 && !::testing::Test::HasFailure(); ++value) {
        const std::string record = {1, static_cast<char>(1 ^ 0xFF), 0x00, 0x02, static_cast<char>(value)};
        ASSERT_TRUE(client.sendTo(bench.ram, record));
        const std::string page = httpGet(bench.http, "/level.htm");
        EXPECT_NE(page.find("Level " + std::to_string(value) + "."), std::string::npos) << page;
    }
    stop = true;
    for (std::thread& t : others) t.join();
}

TEST(Download, StoredPasswordOpensAProtectedDeviceAndAWrongOneTimesOut) {
    Bench bench("secret", "secret");
    RunResult r = runProgram(programPath("tamarquill"), {"password"}, "secret\n", bench.env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Download password set\n");
    const auto expected = builder::downloadPasswordBytes("secret");
    EXPECT_EQ(SettingsStore(bench.dir.file("cfg/Tamarquill.conf")).getSetting("Password", ""),
              std::string(expected.begin(), expected.end()));

    r = bench.downloadCommand("two.kvb");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    EXPECT_NE(httpGet(bench.http, "/").find("Second site"), std::string::npos);

    // The core in-process against the real device, with a clock of its own. The right password opens it.
    struct Run {
        PeerSocket socket;
        builder::testing::RecordingDownloadView view;
        builder::BuildLog log{view};
        int64_t now = 1000;
        DownloadSender sender{socket, view, log, [this] { return now; }};
        void feed(const std::string& bytes, int from) {
            sender.onReply({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                           {"127.0.0.1", from});
        }
    };
    {
        Run run;
        run.log.setSilentErrors(true);
        run.sender.setTarget("127.0.0.1", bench.download);
        run.sender.setPassword(builder::downloadPasswordBytes("secret"));
        run.sender.start(bench.dir.file("one.kvb"));
        while (run.sender.running()) {
            int from = 0;
            const auto reply = run.socket.peer.receive(5000, &from);
            ASSERT_TRUE(reply) << "the device answers every request at once";
            run.feed(*reply, from);
        }
        EXPECT_EQ(run.sender.outcome(), DownloadOutcome::Done);
        EXPECT_EQ(run.view.log, "");
    }
    // A wrong one gets no answer. The device answers its port's requests in the order they come (erases at
    // once here), so when a read with the right password, sent after the erase, is answered first, the
    // erase got none; a reply that is not the erase's own does not count, and the clock past 30 seconds
    // ends the download with the designed message after that first request.
    Run run;
    run.log.setSilentErrors(true);
    run.sender.setTarget("127.0.0.1", bench.download);
    run.sender.setPassword(builder::downloadPasswordBytes("wrong"));
    run.sender.start(bench.dir.file("one.kvb"));
    ASSERT_EQ(run.socket.sent, 1);
    const auto secret = builder::downloadPasswordBytes("secret");
    const std::string read = std::string{0x03, 0x00, 0x40, 0x00} + std::string(secret.begin(), secret.end()) +
                             std::string(256, '\0');
    ASSERT_TRUE(run.socket.peer.sendTo(bench.download, read));
    int from = 0;
    const std::string first = run.socket.peer.receive(5000, &from).value_or("no answer");
    ASSERT_EQ(first.size(), 276u) << "the first answer is the read's";
    EXPECT_EQ(first.substr(0, 20), read.substr(0, 20));
    run.feed(first, from);
    EXPECT_TRUE(run.sender.running());
    run.now += 30;
    run.sender.onTick(run.now);
    EXPECT_TRUE(run.sender.running()) << "30 seconds are not yet past";
    run.now += 1;
    run.sender.onTick(run.now);
    EXPECT_EQ(run.sender.outcome(), DownloadOutcome::NoResponse);
    EXPECT_EQ(run.view.log,
              "Downloading Error: No Response From Brindlecor, Check Password or Connection\r\n");
    EXPECT_EQ(run.socket.sent, 1);
    EXPECT_NE(httpGet(bench.http, "/").find("Hello one 25"), std::string::npos)
        << "the wrong one changed nothing";
}

TEST(Download, EraseWaitsHeldAtOnceAreBounded) {
    // Each erase holds its reply back for a second; a flood of them must not pile up without limit.
    Bench bench("", "", 0, "1000");
    UdpPeer client;
    std::string erase = {0x01, 0x00, 0x00, 0x01};  // the block below the image, count 1
    erase += std::string(16, '\xFF');
    erase += '\0';
    const int flood = static_cast<int>(server::kMaxEraseWaits) + 16;
    for (int i = 0; i < flood; ++i) ASSERT_TRUE(client.sendTo(bench.download, erase));
    int replies = 0;
    for (; replies < static_cast<int>(server::kMaxEraseWaits); ++replies)
        ASSERT_EQ(client.receive(5000).value_or("nothing"), erase) << replies;
    // Once they have settled, erases are served again. This one (its reply tells it from the others) is held
    // a second as they were, so any further reply to the flood would come before its own.
    std::string later = erase;
    later[1] = 0x01;
    ASSERT_TRUE(client.sendTo(bench.download, later));
    for (std::string reply; (reply = client.receive(5000).value_or("nothing")) != later; ++replies)
        ASSERT_EQ(reply, erase);
    EXPECT_EQ(replies, static_cast<int>(server::kMaxEraseWaits));
}

TEST(Download, CommandLineRefusals) {
    TempDir dir;
    const std::vector<std::string> env{"XDG_CONFIG_HOME=" + dir.file("cfg")};
    std::string firmware(1024, '\0');
    firmware.replace(512, 29, "Firmware 2.0 for a Brindlecor");
    firmware[541] = 0x1A;
    dir.write("firmware.kvb", firmware);
    ASSERT_EQ(mkfifo(dir.file("pipe.kvb").c_str(), 0600), 0);
    const std::string port = std::to_string(freePort(true));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"download"}, 2, "no image file given"},
        {{"download", "x.kvb", "--port", "http"}, 2, "--port needs a port number 1-65535, not 'http'"},
        {{"download", "x.kvb", "--colour"}, 2, "unknown option '--colour'"},
        {{"download", dir.file("none.kvb"), "--port", port, "--local-port", "0"},
         1,
         "Downloading Error: Cannot open image file " + dir.file("none.kvb") + ": No such file or directory"},
        // Opened to be read, a named pipe without a writer would hold the download for good.
        {{"download", dir.file("pipe.kvb"), "--port", port, "--local-port", "0"},
         1,
         "Downloading Error: Image file " + dir.file("pipe.kvb") +
             " is a named pipe (FIFO), not a regular file"},
        // Without a terminal a firmware image counts as not confirmed: nothing is sent.
        {{"download", dir.file("firmware.kvb"), "--port", port, "--local-port", "0"}, 1, "not confirmed"},
        {{"password", "extra"}, 2, "takes no arguments"},
    };
    for (const auto& c : cases) {
        const RunResult r = runProgram(programPath("tamarquill"), c.args, "", env);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // An empty answer clears the stored password.
    runProgram(programPath("tamarquill"), {"password"}, "abc\n", env);
    const RunResult r = runProgram(programPath("tamarquill"), {"password"}, "", env);
    EXPECT_EQ(r.out, "Download password cleared\n");
    EXPECT_EQ(SettingsStore(dir.file("cfg/Tamarquill.conf")).getSetting("Password", "absent"), "absent");
}

}  // namespace
}  // namespace brindlecor::testing
