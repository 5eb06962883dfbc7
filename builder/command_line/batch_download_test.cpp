#include "builder/command_line/batch_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "builder/download/download_sender.h"
#include "builder/download/testing_download.h"
#include "common/format/download_protocol.h"

namespace brindlecor::builder {
namespace {

namespace dl = download;
using Bytes = std::vector<uint8_t>;

// How a fake device at an address and port answers.
enum class Answers {
    AsADevice,           // echoes erases and programs, keeps what was programmed and reads it back
    NeverButAnImpostor,  // never itself; an impostor echoes each request from the next port
    ReadBackDiffers,     // as a device, but every page reads back as 'x' bytes
};

// A restart is not answered; the download does not wait for it.
bool isRestart(const Bytes& datagram) {
    return datagram[dl::kCommandOffset] == dl::CMD_RESTART ||
           datagram[dl::kCommandOffset] == dl::CMD_FIRMWARE_RESTART;
}

// The batch's system in memory: devices answer from the sockets' records, and time passes only when a wait
// brings nothing, by the whole wait, so that a 30-second time-out costs thirty empty waits and no real time.
class FakeBatchSystem : public BatchSystem {
  public:
    std::map<std::string, Answers> devices;  // "address:port"; any other target never answers
    std::vector<std::unique_ptr<testing::RecordingSocket>> sockets;
    int64_t milliseconds = 0;
    std::string out, progress;
    std::vector<std::string> questions;
    YesNoCancel firmwareAnswer = YesNoCancel::Yes;
    int arpFlushes = 0;
    size_t mostAtOnce = 0;  // the most sockets waited on together

    DownloadSocket& socket(size_t job) override { return fake(job); }
    void discardWaiting(size_t job) override { answered_[job] = fake(job).sent.size(); }
    void waitForReplies(const std::vector<size_t>& jobs, int timeoutMs, const Reply& reply) override {
        mostAtOnce = std::max(mostAtOnce, jobs.size());
        bool any = false;
        for (size_t job : jobs) {
            testing::RecordingSocket& s = fake(job);
            // Only what was outstanding when the wait began: the next requests go out from inside reply.
            for (const size_t end = s.sent.size(); answered_[job] < end;) {
                const size_t index = answered_[job]++;
                const Bytes request = s.sent[index];
                const std::string key = s.targets[index];
                const auto device = devices.find(key);
                if (device == devices.end() || isRestart(request)) continue;
                const Bytes answer = answerOf(key, device->second, request);
                const size_t colon = key.rfind(':');
                const int port = std::stoi(key.substr(colon + 1));
                const int from = device->second == Answers::NeverButAnImpostor ? port + 1 : port;
                reply(job, answer, {key.substr(0, colon), from});
                any = true;
            }
        }
        if (!any) milliseconds += timeoutMs;
    }
    int64_t wallSeconds() override { return 1000 + milliseconds / 1000; }
    double steadySeconds() override { return static_cast<double>(milliseconds) / 1000; }
    void flushArpCache() override { ++arpFlushes; }
    YesNoCancel ask(std::string_view title, std::string_view text, bool) override {
        questions.push_back(std::string(title) + "|" + std::string(text));
        return firmwareAnswer;
    }
    void writeResult(std::string_view text) override { out += text; }
    void writeProgress(std::string_view text) override { progress += text; }

    // Every datagram sent to the target, in the order sent.
    std::vector<Bytes> sentTo(const std::string& target) const {
        std::vector<Bytes> all;
        for (const auto& s : sockets)
            for (size_t i = 0; i < s->sent.size(); ++i)
                if (s->targets[i] == target) all.push_back(s->sent[i]);
        return all;
    }

  private:
    testing::RecordingSocket& fake(size_t job) {
        while (sockets.size() <= job) {
            sockets.push_back(std::make_unique<testing::RecordingSocket>());
            answered_.push_back(0);
        }
        return *sockets[job];
    }
    Bytes answerOf(const std::string& key, Answers how, const Bytes& request) {
        Bytes answer = request;
        const uint8_t page = request[dl::kAddressHighOffset];
        if (request[dl::kCommandOffset] == dl::CMD_PROGRAM)
            flash_[key][page] = Bytes(request.begin() + dl::kHeaderSize, request.end());
        if (request[dl::kCommandOffset] == dl::CMD_READ) {
            const Bytes& held = flash_[key][page];
            std::copy(held.begin(), held.end(), answer.begin() + dl::kHeaderSize);
            if (how == Answers::ReadBackDiffers)
                std::fill(answer.begin() + dl::kHeaderSize, answer.end(), 'x');
        }
        return answer;
    }

    std::vector<size_t> answered_;
    std::map<std::string, std::map<uint8_t, Bytes>> flash_;
};

// An image of n bytes without a download password, whose pages differ.
Bytes image(size_t n) {
    Bytes bytes(n);
    for (size_t k = 0; k < n; ++k) bytes[k] = static_cast<uint8_t>(k * 7 + 3);
    std::fill_n(bytes.begin() + 0x40, 16, 0xFF);
    return bytes;
}

BatchDevice device(int port, std::string name = "") {
    BatchDevice d;
    d.address = "127.0.0.1";
    d.port = port;
    d.shown = "127.0.0.1:" + std::to_string(port);
    d.name = std::move(name);
    return d;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

TEST(BatchDownload, ASilentDeviceTimesOutAfterThirtySecondsWhileTheOthersAreDoneBesideIt) {
    FakeBatchSystem system;
    system.devices = {{"127.0.0.1:7001", Answers::AsADevice},
                      {"127.0.0.1:7002", Answers::NeverButAnImpostor},
                      {"127.0.0.1:7003", Answers::AsADevice},
                      {"127.0.0.1:7004", Answers::ReadBackDiffers}};
    const std::vector<BatchDevice> devices = {device(7001, "Lab, north"), device(7002, "Nowhere"),
                                              device(7003,
                                                     "K\xFC"
                                                     "che\x07"),
                                              device(7004)};
    BatchSettings settings;
    settings.jobs = 8;
    settings.localPort = 0;
    settings.verify = true;
    const BatchResult result = runBatch(image(600), devices, settings, system);

    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.downloaded, 2);
    EXPECT_EQ(system.sockets.size(), 4u) << "one job a device, no more";
    EXPECT_EQ(system.mostAtOnce, 4u);
    EXPECT_EQ(system.arpFlushes, 1);
    // A line a device as it ends: the read-back stops at the first page, the silent device at the first tick
    // past 30 seconds. Names are padded to the widest by what a terminal shows: the UTF-8 of "ü" takes one
    // column, a control character becomes a space, and a device without a name shows "-".
    EXPECT_EQ(
        lines(system.out),
        (std::vector<std::string>{
            "127.0.0.1:7004  -           Page 40h Differs From The Image, Device Not Restarted  0.00 s",
            "127.0.0.1:7001  Lab, north  OK  0.00 s  Warning: Downloaded File has No Password",
            "127.0.0.1:7003  K\xC3\xBC"
            "che       OK  0.00 s  Warning: Downloaded File has No Password",
            "127.0.0.1:7002  Nowhere     No Response From Brindlecor, Check Password or Connection  31.00 s",
            "2 of 4 devices downloaded"}));
    // The silent device's first erase was its only request: the impostor's echoes did not count.
    ASSERT_EQ(system.sentTo("127.0.0.1:7002").size(), 1u);
    EXPECT_EQ(system.sentTo("127.0.0.1:7002")[0][dl::kCommandOffset], dl::CMD_ERASE);
    // The device whose pages read back wrong was never restarted.
    for (const Bytes& sent : system.sentTo("127.0.0.1:7004")) EXPECT_FALSE(isRestart(sent));
    EXPECT_EQ(system.progress, "") << "no terminal, no progress line";
}

TEST(BatchDownload, JobsBoundOnePortEachAndNeverMoreAtOnce) {
    FakeBatchSystem system;
    std::vector<BatchDevice> devices;
    for (int port = 7001; port <= 7005; ++port) {
        system.devices["127.0.0.1:" + std::to_string(port)] = Answers::AsADevice;
        devices.push_back(device(port, "D" + std::to_string(port)));
    }
    BatchSettings settings;
    settings.jobs = 2;
    settings.localPort = 26000;
    settings.progress = true;
    const BatchResult result = runBatch(image(300), devices, settings, system);
    EXPECT_EQ(result.downloaded, 5);
    ASSERT_EQ(system.sockets.size(), 2u);
    EXPECT_EQ(system.sockets[0]->boundPort, 26000);
    EXPECT_EQ(system.sockets[1]->boundPort, 26001);
    EXPECT_EQ(system.mostAtOnce, 2u);
    EXPECT_EQ(lines(system.out).back(), "5 of 5 devices downloaded");
    for (const auto& [target, how] : system.devices)
        EXPECT_EQ(system.sentTo(target).back()[dl::kCommandOffset], dl::CMD_RESTART) << target;
    // The progress line: drawn while both jobs run, redrawn after each result line, gone before the count.
    const auto bar = [](int filled, const std::string& text) {
        return "\r[" + std::string(filled, '#') + std::string(30 - filled, '.') + "] " + text + "\033[K";
    };
    EXPECT_TRUE(system.progress.starts_with(bar(12, "0 of 5 devices done, 2 running") + "\r\033[K"))
        << system.progress;
    EXPECT_TRUE(system.progress.ends_with(bar(30, "5 of 5 devices done, 0 running") + "\r\033[K"))
        << system.progress;

    // A local port that cannot be bound ends the batch before anything is sent.
    FakeBatchSystem busy;
    busy.socket(1);
    busy.sockets[1]->bindWorks = false;
    settings.jobs = 32;
    const BatchResult refused = runBatch(image(300), devices, settings, busy);
    EXPECT_EQ(refused.error, "busy");
    EXPECT_EQ(busy.sockets.size(), 2u);
    for (const auto& s : busy.sockets) EXPECT_TRUE(s->sent.empty());
    EXPECT_EQ(busy.out, "");
}

TEST(BatchDownload, AFirmwareQuestionIsAskedOnceForTheWholeBatch) {
    Bytes firmware(1024, 0);
    const std::string mark = "Firmware 2.0 for a Brindlecor";
    std::copy(mark.begin(), mark.end(), firmware.begin() + dl::kFirmwareDescriptionOffset);
    firmware[dl::kFirmwareDescriptionOffset + mark.size()] = dl::kFirmwareDescriptionStop;
    const std::vector<BatchDevice> devices = {device(7001), device(7002), device(7003)};
    for (const YesNoCancel answer : {YesNoCancel::No, YesNoCancel::Yes}) {
        FakeBatchSystem system;
        for (const BatchDevice& d : devices) system.devices[d.shown] = Answers::AsADevice;
        system.firmwareAnswer = answer;
        BatchSettings settings;
        settings.jobs = 3;
        const BatchResult result = runBatch(firmware, devices, settings, system);
        ASSERT_EQ(system.questions.size(), 1u);
        EXPECT_EQ(
            system.questions[0],
            "Tamarquill Warning|KVB File is a Firmware Upgrade:\r\nFirmware 2.0 for a Brindlecor\r\nDo You "
            "Want To Continue?");
        if (answer == YesNoCancel::No) {
            EXPECT_EQ(result.downloaded, 0);
            EXPECT_EQ(lines(system.out)[0], "127.0.0.1:7001  -  Firmware Upgrade Not Confirmed  0.00 s");
            for (const auto& s : system.sockets) EXPECT_TRUE(s->sent.empty());
        } else {
            EXPECT_EQ(result.downloaded, 3);
            EXPECT_EQ(system.sentTo("127.0.0.1:7003").back()[dl::kCommandOffset], dl::CMD_FIRMWARE_RESTART);
        }
    }
}

}  // namespace
}  // namespace brindlecor::builder
