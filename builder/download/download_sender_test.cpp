/*
 * Drives DownloadSender through whole downloads with a recording socket and view, a clock the test
 * sets and a counter of ARP flushes. The fixture plays the device: it echoes each sent datagram
 * back from the target's address and port, and each echo lets the sender send its next request, so
 * a download runs to its end within one call. The tests then compare the commands and pages sent,
 * the exact request bytes, the view's events in order and the log text. They cover image sizes,
 * time-outs, refused starts, firmware images, password warnings, verification, stray datagrams and
 * field overrides.
 */
#include "builder/download/download_sender.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "builder/download/download_password.h"
#include "builder/download/testing_download.h"

namespace brindlecor::builder {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::RecordingDownloadView;
using testing::RecordingSocket;

// A file holding the given bytes in the system temp folder, removed when the object goes; the name
// joins the process id and a running count, so each object in one run, and each test process
// running beside it, gets its own file.
class TempFile {
  public:
    explicit TempFile(const Bytes& bytes) {
        static int counter = 0;
        path_ = (std::filesystem::temp_directory_path() /
                 ("dl-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".kvb"))
                    .string();
        // A temporary stream, so the file is flushed and closed before the constructor returns and
        // the sender can read the whole image.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    ~TempFile() { std::filesystem::remove(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The password field as an image without a password carries it: every byte 0xFF, which
// PasswordWarningsAfterTheRestart shows the sender reports as "No Password".
PasswordBytes noPassword() {
    PasswordBytes none;
    none.fill(0xFF);
    return none;
}

// An image of n bytes whose byte k is k * 7 + 3 (so pages differ), with the download password field set.
Bytes makeImage(size_t n, const PasswordBytes& password = noPassword()) {
    Bytes image(n);
    // The uint8_t cast keeps the low 8 bits: byte 300 is 2103 mod 256 = 55.
    for (size_t k = 0; k < n; ++k) image[k] = static_cast<uint8_t>(k * 7 + 3);
    // The 16 password bytes go to offsets 40h..4Fh, only as many as fit: an image of 48h bytes
    // gets the first 8, and an image of 1 byte gets none.
    for (size_t i = 0; i < 16 && 0x40 + i < n; ++i) image[0x40 + i] = password[i];
    return image;
}

// One sender wired to recorders; now is what the sender's clock returns, and arpFlushes counts
// calls of its last callback.
struct Fixture {
    RecordingSocket socket;
    RecordingDownloadView view;
    BuildLog log{view};
    int64_t now = 1000;
    int arpFlushes = 0;
    // Declared after socket, view and log, which it is constructed with: members are built in
    // declaration order, so this line must stay below them.
    DownloadSender sender{socket, view, log, [this] { return now; }, [this] { ++arpFlushes; }};

    // Same address and port as setTarget below, so replies from here pass the socket's isFrom
    // check.
    const DatagramSource device{"10.1.2.3", 26481};  // where the target's answers come from

    Fixture() { sender.setTarget("10.1.2.3", 26481); }

    // Answers every outstanding request as an echoing device would, until the download ends.
    void answerAll() {
        size_t answered = 0;
        // socket.sent grows as each reply makes the sender send again, so the bound is read anew
        // on each turn; the loop stops when the sender ends, so the restart, sent last and not
        // waited for, is never echoed.
        while (sender.running() && answered < socket.sent.size()) {
            Bytes reply = socket.sent[answered++];
            sender.onReply(reply, device);
        }
    }
    std::vector<std::pair<uint8_t, uint8_t>> commandsAndPages() const {
        std::vector<std::pair<uint8_t, uint8_t>> out;
        // Byte 0 of a request is the command and byte 2 the high address byte, which names the
        // page: 40h is the image's first page.
        for (const auto& d : socket.sent) out.emplace_back(d[0], d[2]);
        return out;
    }
};

// A request header is the command, the address low and high byte, a count, then the 16 password
// bytes: 20 bytes in all.
Bytes header(uint8_t cmd, uint8_t low, uint8_t high, uint8_t count, const PasswordBytes& pw) {
    Bytes h(4 + pw.size());
    h[0] = cmd;
    h[1] = low;
    h[2] = high;
    h[3] = count;
    std::copy(pw.begin(), pw.end(), h.begin() + 4);
    return h;
}

// Each 64-page block from 40h up that holds image bytes is erased, highest first; pages 41h onward
// are then programmed in order, page 40h after them, and a restart closes. P is (size - 1) / 256:
// 16385 bytes end in page 64, the first page of block 80h, so two blocks are erased.
TEST(DownloadSender, ErasesTheBlocksTheImageNeedsAndProgramsTheFirstPageLast) {
    struct Case {
        size_t size;
        std::vector<uint8_t> erased;
        int lastPage;  // P
    } cases[] = {
        {1, {0x40}, 0},
        {256, {0x40}, 0},
        {257, {0x40}, 1},
        {16384, {0x40}, 63},
        {16385, {0x80, 0x40}, 64},
        {32768, {0x80, 0x40}, 127},
        {32769, {0xC0, 0x80, 0x40}, 128},
        {49152, {0xC0, 0x80, 0x40}, 191},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Fixture f;
        TempFile file(makeImage(c.size));
        ASSERT_TRUE(f.sender.start(file.path()));
        f.answerAll();
        EXPECT_EQ(f.sender.outcome(), DownloadOutcome::Done);

        std::vector<std::pair<uint8_t, uint8_t>> expected;
        for (uint8_t block : c.erased) expected.emplace_back(0x01, block);
        for (int i = 1; i <= c.lastPage; ++i) expected.emplace_back(0x02, 0x40 + i);
        expected.emplace_back(0x02, 0x40);
        expected.emplace_back(0x86, 0x00);
        EXPECT_EQ(f.commandsAndPages(), expected);
        // The datagrams go to the address and port given to setTarget in the fixture.
        EXPECT_EQ(f.socket.address, "10.1.2.3");
        EXPECT_EQ(f.socket.port, 26481);
        // The progress range runs over page numbers, 0..P.
        EXPECT_TRUE(f.view.saw("range 0.." + std::to_string(c.lastPage)));
        EXPECT_TRUE(f.view.saw("Download OK"));
    }
}

TEST(DownloadSender, StatusAndProgressComeBeforeEachRequest) {
    Fixture f;
    TempFile file(makeImage(600));  // L = 599: erase 40h, pages 41h, 42h, then 40h
    f.sender.start(file.path());
    f.answerAll();
    // 600 bytes end at byte 599, in page 2. The progress value is the page number: pages 1 and 2
    // set it before their status text, while page 0, programmed last, shows its status first and
    // only then value 0.
    const std::vector<std::string> expected = {"clear",     "Erase:40h", "range 0..2", "value 0",
                                               "value 1",   "Prog: 41h", "value 2",    "Prog: 42h",
                                               "Prog: 40h", "value 0",   "Download OK"};
    // The image has no password, so the warning follows.
    ASSERT_GE(f.view.events.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(f.view.events.begin(), f.view.events.begin() + expected.size()),
              expected);
}

TEST(DownloadSender, RequestBytes) {
    Fixture f;
    // Erase and program requests carry the password set on the sender ("abc"), while the restart
    // carries the one in the image ("xyz").
    const PasswordBytes builder = downloadPasswordBytes("abc");
    f.sender.setPassword(builder);
    const PasswordBytes imagePw = downloadPasswordBytes("xyz");
    const Bytes image = makeImage(300, imagePw);
    TempFile file(image);
    f.sender.start(file.path());
    f.answerAll();
    ASSERT_EQ(f.socket.sent.size(), 4u);

    Bytes erase = header(0x01, 0x00, 0x40, 1, builder);
    // The erase names block 40h with count 1 and one data byte, 0.
    erase.push_back(0x00);
    EXPECT_EQ(f.socket.sent[0], erase);

    // Page 41h: file bytes 256..299, then 212 erased bytes.
    Bytes page41 = header(0x02, 0x00, 0x41, 0, builder);
    page41.insert(page41.end(), image.begin() + 256, image.end());
    // A 300-byte image leaves 44 file bytes for page 41h; padding to 20 + 256 bytes adds 212 bytes
    // of 0xFF.
    page41.resize(20 + 256, 0xFF);
    EXPECT_EQ(f.socket.sent[1], page41);

    Bytes page40 = header(0x02, 0x00, 0x40, 0, builder);
    page40.insert(page40.end(), image.begin(), image.begin() + 256);
    EXPECT_EQ(f.socket.sent[2], page40);

    // The restart carries the image's password and first byte, and is not waited for.
    Bytes restart = header(0x86, 0x68, 0x00, 1, imagePw);
    restart.push_back(image[0]);
    EXPECT_EQ(f.socket.sent[3], restart);
    EXPECT_EQ(f.sender.outcome(), DownloadOutcome::Done);
    // A tick 100 later finds no outstanding request, so the outcome stays Done and does not turn
    // into a time-out.
    f.sender.onTick(f.now + 100);
    EXPECT_EQ(f.sender.outcome(), DownloadOutcome::Done);
    EXPECT_FALSE(f.log.hasErrors());
}

TEST(DownloadSender, UnansweredRequestEndsAfterThirtySecondsAndNothingMoreIsSent) {
    Fixture f;
    // 40000 bytes end in page 156, so three blocks are erased, and Erase:C0h is the one request
    // sent so far.
    TempFile file(makeImage(40000));
    f.sender.start(file.path());
    ASSERT_EQ(f.socket.sent.size(), 1u);  // Erase:C0h

    // The time-out counts from the latest request: answer the first one late, the second still has 30 s.
    f.now += 29;
    f.sender.onTick(f.now);
    f.sender.onReply(f.socket.sent[0], f.device);
    ASSERT_EQ(f.socket.sent.size(), 2u);
    // The second request went out at now = 1029: a tick 30 later still waits, and a tick 31 later
    // ends the download.
    f.sender.onTick(f.now + 30);
    EXPECT_TRUE(f.sender.running());
    f.sender.onTick(f.now + 31);
    EXPECT_EQ(f.sender.outcome(), DownloadOutcome::NoResponse);
    EXPECT_EQ(f.view.log, "Downloading Error: No Response From Brindlecor, Check Password or Connection\r\n");

    // A late answer changes nothing: no further erase, program or restart request, no warning.
    f.sender.onReply(f.socket.sent[1], f.device);
    f.sender.onTick(f.now + 100);
    EXPECT_EQ(f.socket.sent.size(), 2u);
    // The late datagram is still kept as the last reply.
    EXPECT_EQ(f.sender.lastReply(), f.socket.sent[1]);
    EXPECT_EQ(f.view.events.back(), "errors");
    EXPECT_EQ(f.view.events[f.view.events.size() - 2], "Erase:80h");  // the status keeps its last text
}

TEST(DownloadSender, ASecondDownloadWhileOneRunsIsRefused) {
    Fixture f;
    TempFile file(makeImage(300));
    ASSERT_TRUE(f.sender.start(file.path()));
    // A refused start sends nothing and does not flush ARP; each accepted start flushes once.
    EXPECT_FALSE(f.sender.start(file.path()));
    EXPECT_EQ(f.socket.sent.size(), 1u);
    EXPECT_EQ(f.arpFlushes, 1);
    f.answerAll();
    EXPECT_EQ(f.sender.outcome(), DownloadOutcome::Done);
    EXPECT_TRUE(f.sender.start(file.path()));  // once done, the next one may start
    EXPECT_EQ(f.arpFlushes, 2);
}

TEST(DownloadSender, UnusableImageFilesAreRefusedBeforeAnythingIsSent) {
    TempFile empty(Bytes{});
    // One byte past the 49152-byte limit, which is three blocks of 64 pages of 256 bytes.
    TempFile tooLong(makeImage(49153));
    const std::string missing = empty.path() + ".missing";
    const std::string folder = std::filesystem::temp_directory_path().string();
    struct Case {
        std::string path;
        std::string log;
    } cases[] = {
        {missing, "Downloading Error: Cannot open image file " + missing + ": No such file or directory\r\n"},
        {empty.path(), "Downloading Error: Image file " + empty.path() + " is empty\r\n"},
        {tooLong.path(),
         "Downloading Error: Image file " + tooLong.path() + " is larger than 49152 bytes\r\n"},
        {folder, "Downloading Error: Image file " + folder + " is a folder\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Fixture f;
        // start takes the request (true), but the outcome is Refused: nothing is sent, the reason
        // goes to the log with the path, and the log has errors.
        EXPECT_TRUE(f.sender.start(c.path));
        EXPECT_EQ(f.sender.outcome(), DownloadOutcome::Refused);
        EXPECT_TRUE(f.socket.sent.empty());
        EXPECT_EQ(f.view.log, c.log);
        EXPECT_TRUE(f.log.hasErrors());
    }
}

// A firmware image: "Brindlecor" at offset 531 and a description from offset 512.
Bytes firmwareImage(const std::string& description, bool stopByte) {
    Bytes image = makeImage(1024);
    // Bytes 512..699 are 188 bytes of 'd', so without a stop byte the description the question
    // shows runs over the whole span.
    std::fill(image.begin() + 512, image.begin() + 700, 'd');
    std::copy(description.begin(), description.end(), image.begin() + 512);
    // A 0x1A right after the text ends the description; for the 29-character text it lands at
    // offset 541.
    if (stopByte) image[512 + description.size()] = 0x1A;
    const std::string mark = "Brindlecor";
    // The text has the mark at its own offset 19, so this copy rewrites the same bytes (531 = 512
    // + 19).
    std::copy(mark.begin(), mark.end(), image.begin() + 531);
    return image;
}

TEST(DownloadSender, FirmwareImageAsksFirstAndRestartsWithTheFirmwareCommand) {
    const std::string shortText = "Firmware 2.0 for a Brindlecor";  // the mark at offset 531 is part of it
    // Without the stop byte the question shows all 188 bytes of the span: the 29-character text
    // and 159 'd'.
    const std::string full = shortText + std::string(188 - shortText.size(), 'd');
    struct Case {
        YesNoCancel answer;
        bool stopByte;
        std::string description;
        size_t sent;
    } cases[] = {
        {YesNoCancel::Yes, true, shortText, 6},
        {YesNoCancel::Yes, false, full, 6},
        {YesNoCancel::No, true, shortText, 0},
        {YesNoCancel::Cancel, true, shortText, 0},
    };
    // 1024 bytes are pages 0..3, so one erase, four program requests and the restart make 6
    // datagrams; a No or Cancel answer sends nothing and leaves the outcome Declined with no log
    // error.
    for (const auto& c : cases) {
        Fixture f;
        f.view.firmwareAnswer = c.answer;
        TempFile file(firmwareImage(shortText, c.stopByte));
        EXPECT_TRUE(f.sender.start(file.path()));
        f.answerAll();
        EXPECT_EQ(f.view.question, "Tamarquill Warning|KVB File is a Firmware Upgrade:\r\n" + c.description +
                                       "\r\nDo You Want To Continue?");
        ASSERT_EQ(f.socket.sent.size(), c.sent);
        if (c.sent) {
            EXPECT_EQ(f.sender.outcome(), DownloadOutcome::Done);
            // A firmware image is restarted with bytes 47h 74h, where an ordinary image's restart
            // begins 86h 68h.
            EXPECT_EQ(f.socket.sent.back()[0], 0x47);
            EXPECT_EQ(f.socket.sent.back()[1], 0x74);
        } else {
            EXPECT_EQ(f.sender.outcome(), DownloadOutcome::Declined);
            EXPECT_FALSE(f.log.hasErrors());
        }
    }
}

TEST(DownloadSender, PasswordWarningsAfterTheRestart) {
    const std::string noneLog = "Warning: Downloaded File has No Password\r\n";
    const std::string noneBox = "box Tamarquill Warning|Downloaded File has No Password";
    const std::string newLog =
        "Warning: Downloaded File has new Password, You must Change your Password to Download Again\r\n";
    const std::string newBox =
        "box Tamarquill Warning|Downloaded File has new Password\r\n\r\nYou must Change your Password to "
        "Download Again.";
    // With no password in the image, the log warns and the error colours show, but the box is left
    // out when errors are silent. An image password unlike the builder's brings the box even when
    // errors are silent. Matching passwords bring no warning.
    struct Case {
        const char* builder;
        const char* image;  // nullptr: no password in the image
        bool silent;
        std::string log;
        std::vector<std::string> after;  // events after "Download OK"
    } cases[] = {
        {"", nullptr, false, noneLog, {"colours", noneBox}},
        {"abc", nullptr, true, noneLog, {"colours"}},
        {"abc", "abd", false, newLog, {newBox}},
        {"", "abc", true, newLog, {newBox}},
        {"abc", "abc", false, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.builder) + "/" + (c.image ? c.image : "none"));
        Fixture f;
        f.log.setSilentErrors(c.silent);
        f.sender.setPassword(downloadPasswordBytes(c.builder));
        TempFile file(makeImage(300, c.image ? downloadPasswordBytes(c.image) : noPassword()));
        f.sender.start(file.path());
        f.answerAll();
        EXPECT_EQ(f.view.log, c.log);
        auto ok = std::find(f.view.events.begin(), f.view.events.end(), "Download OK");
        ASSERT_NE(ok, f.view.events.end());
        EXPECT_EQ(std::vector<std::string>(ok + 1, f.view.events.end()), c.after);
        // The warnings reach the view's log, yet the build log has no errors.
        EXPECT_FALSE(f.log.hasErrors());
    }
}

TEST(DownloadSender, VerifyReadsEveryPageBackBeforeTheRestart) {
    const Bytes image = makeImage(600);
    TempFile file(image);
    // The device answers reads from what it was programmed with; `corrupt` flips one stored byte.
    for (int corrupt : {-1, 0x4100 + 17}) {
        SCOPED_TRACE(corrupt);
        Fixture f;
        f.sender.setVerify(true);
        // The device's memory in this test: page H is stored at H * 256, so page 41h lives at
        // 4100h..41FFh.
        Bytes flash(0x10000, 0xFF);
        f.sender.start(file.path());
        size_t answered = 0;
        while (f.sender.running() && answered < f.socket.sent.size()) {
            Bytes reply = f.socket.sent[answered++];
            const int at = reply[2] * 256;
            // A program request's data bytes, after the 20-byte header, are stored as the device
            // would store them.
            if (reply[0] == 0x02) std::copy(reply.begin() + 20, reply.end(), flash.begin() + at);
            // Written again on every turn, so the corrupt byte stays wrong after page 41h is
            // programmed over it.
            if (corrupt >= 0) flash[corrupt] = 0x00;
            if (reply[0] == 0x03) {
                // A stale datagram first: it must not count as the read's answer.
                Bytes stale = f.socket.sent[0];
                // The erase's echo arrives before each read answer; the expected list below shows
                // that it neither moves the verify on nor ends it.
                f.sender.onReply(stale, f.device);
                // The read's echo carries the stored page in place of its data bytes.
                std::copy_n(flash.begin() + at, 256, reply.begin() + 20);
            }
            f.sender.onReply(reply, f.device);
        }
        // Verify reads 40h first, then 41h; a match goes on to 42h and the restart, while a
        // mismatch in 41h stops there and sends no restart.
        std::vector<std::pair<uint8_t, uint8_t>> expected = {{0x01, 0x40}, {0x02, 0x41}, {0x02, 0x42},
                                                             {0x02, 0x40}, {0x03, 0x40}, {0x03, 0x41}};
        if (corrupt < 0) {
            expected.insert(expected.end(), {{0x03, 0x42}, {0x86, 0x00}});
            EXPECT_EQ(f.sender.outcome(), DownloadOutcome::Done);
        } else {
            EXPECT_EQ(f.sender.outcome(), DownloadOutcome::VerifyFailed);
            EXPECT_EQ(f.view.log,
                      "Verifying Error: Page 41h Differs From The Image, Device Not Restarted\r\n");
        }
        EXPECT_EQ(f.commandsAndPages(), expected);
    }
}

TEST(DownloadSender, OnlyTheDevicesOwnEchoAnswersARequest) {
    Fixture f;
    TempFile file(makeImage(600));
    f.sender.start(file.path());
    f.sender.onReply(f.socket.sent[0], f.device);
    // Once the erase is answered, only Prog: 41h is outstanding.
    ASSERT_EQ(f.socket.sent.size(), 2u);  // Prog: 41h outstanding
    const Bytes echo = f.socket.sent[1];
    Bytes otherHeader = echo;
    otherHeader[2] = 0x42;  // another page's answer, as a late or foreign echo would be
    // 19 bytes, one short of the 20-byte header.
    const Bytes shortEcho(echo.begin(), echo.begin() + 19);
    struct Stray {
        Bytes bytes;
        DatagramSource from;
    } strays[] = {
        {echo, {"10.1.2.4", 26481}},   // another device
        {echo, {"10.1.2.3", 4096}},    // the target, but not its download port (an outgoing datagram)
        {otherHeader, f.device},       // not this request's header
        {f.socket.sent[0], f.device},  // a second answer to the erase
        {shortEcho, f.device},        {Bytes{}, f.device},
    };
    for (const auto& stray : strays) {
        f.sender.onReply(stray.bytes, stray.from);
        // Each stray leaves the count at 2: nothing new is sent.
        EXPECT_EQ(f.socket.sent.size(), 2u) << stray.from.address << ":" << stray.from.port;
        EXPECT_EQ(f.sender.lastReply(), stray.bytes) << "kept, as any datagram is";
    }
    // The same address written with leading zeros is the target all the same.
    f.sender.onReply(echo, {"10.1.2.003", 26481});
    // This echo answers Prog: 41h, so the next request goes out.
    EXPECT_EQ(f.socket.sent.size(), 3u);
    f.answerAll();
    EXPECT_EQ(f.sender.outcome(), DownloadOutcome::Done);
}

TEST(DownloadSender, OverridesReachThePagesButNotTheFile) {
    const Bytes image = makeImage(600);
    TempFile file(image);
    std::string reason;
    std::vector<FieldOverride> fields = {*encodeOverride(OverrideKind::DeviceName, "Lab", reason),
                                         *encodeOverride(OverrideKind::Dhcp, "Off", reason)};
    Fixture f;
    f.sender.setVerify(true);
    f.sender.setOverrides(fields);
    f.sender.start(file.path());
    // A device that answers reads with what it was programmed with.
    Bytes flash(0x10000, 0xFF);
    // The same device model: program data is stored, and reads are answered from it.
    for (size_t answered = 0; f.sender.running() && answered < f.socket.sent.size(); ++answered) {
        Bytes reply = f.socket.sent[answered];
        const int at = reply[2] * 256;
        if (reply[0] == 0x02) std::copy(reply.begin() + 20, reply.end(), flash.begin() + at);
        if (reply[0] == 0x03) std::copy_n(flash.begin() + at, 256, reply.begin() + 20);
        f.sender.onReply(reply, f.device);
    }
    EXPECT_EQ(f.sender.outcome(), DownloadOutcome::Done) << "the read-back matches the overridden image";
    Bytes expected = image;
    // The expected first page: the device name "Lab" padded with spaces over bytes 0..63, and byte
    // 64h set to 0 by the DHCP override.
    std::copy_n("Lab", 3, expected.begin());
    std::fill(expected.begin() + 3, expected.begin() + 64, ' ');
    expected[0x64] = 0x00;
    // Page 40h starts at 4000h in the device model.
    EXPECT_EQ(Bytes(flash.begin() + 0x4000, flash.begin() + 0x4000 + 600), expected);
    // rfind at position 0 checks that the log begins with the two override lines.
    EXPECT_EQ(f.view.log.rfind("Override: Device Name - Lab\r\nOverride: DHCP - OFF\r\n", 0), 0u)
        << f.view.log;

    std::ifstream in(file.path(), std::ios::binary);
    // Reads the whole file back, byte for byte.
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), image) << "the file is left as it was";
}

}  // namespace
}  // namespace brindlecor::builder
