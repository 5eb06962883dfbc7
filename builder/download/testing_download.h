// The builder's one set of test doubles for a download: a view that records what the window would show in
// the order shown (with the build log's view beside it) and a socket that records what is sent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builder/download/download_socket.h"
#include "builder/download/download_view.h"
#include "builder/log/testing_view.h"

namespace brindlecor::builder::testing {

struct RecordingDownloadView : DownloadView, RecordingView {
    // Status texts, "range A..B", "value N", "box TITLE|TEXT", "colours" and the error state ("errors",
    // "clear"), in the order shown.
    std::vector<std::string> events;
    YesNoCancel firmwareAnswer = YesNoCancel::Yes;
    std::string question;  // "title|text" of the last Yes/No/Cancel box

    void showDownloadStatus(std::string_view text) override { events.emplace_back(text); }
    void setProgressRange(int lo, int hi) override {
        events.push_back("range " + std::to_string(lo) + ".." + std::to_string(hi));
    }
    void setProgressValue(int v) override { events.push_back("value " + std::to_string(v)); }
    YesNoCancel askYesNoCancel(std::string_view title, std::string_view text) override {
        question = std::string(title) + "|" + std::string(text);
        return firmwareAnswer;
    }
    void showInformation(std::string_view title, std::string_view text) override {
        events.push_back("box " + std::string(title) + "|" + std::string(text));
    }
    void showLogErrorColours() override { events.push_back("colours"); }
    void showErrorState(bool errors) override {
        RecordingView::showErrorState(errors);
        events.push_back(errors ? "errors" : "clear");
    }

    bool saw(const std::string& e) const {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
};

struct RecordingSocket : DownloadSocket {
    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::string> targets;  // "address:port" of each datagram sent
    std::string address;               // where the last datagram went
    int port = 0;
    bool bindWorks = true, isBound = false;
    int boundPort = -1;

    std::optional<std::string> bind(int localPort) override {
        if (!bindWorks) return "busy";
        isBound = true;
        boundPort = localPort;
        return std::nullopt;
    }
    bool bound() const override { return isBound; }
    bool send(const std::string& to, int toPort, std::span<const uint8_t> bytes) override {
        address = to;
        port = toPort;
        sent.emplace_back(bytes.begin(), bytes.end());
        targets.push_back(to + ":" + std::to_string(toPort));
        return true;
    }
};

}  // namespace brindlecor::builder::testing
