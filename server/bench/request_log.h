// The record of the last 500 HTTP requests to the device's port: when, from whom, for which path, what was
// answered and how many bytes went out. Standard C++; the time is passed in. A request with a response to
// send is complete once the response has gone out (or the peer left before it had all of it); a listener
// hears of every request once it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/emulation/http_responder.h"

namespace brindlecor::server {

// The most requests kept; older ones are forgotten.
constexpr size_t kRequestLogSize = 500;
// The most bytes of a path kept (the rest of a longer one is cut).
constexpr size_t kLoggedPathSize = 256;

struct RequestRecord {
    uint64_t number = 0;  // counts the requests since the device started, from 1
    int64_t timeMs = 0;   // wall-clock milliseconds since 1970
    std::string visitor;  // the peer's address
    std::string path;     // the request's target as it arrived (query included), cut at kLoggedPathSize
    HttpAnswer answer = HttpAnswer::None;
    int status = 0;          // of the status line that went out; 0 for the device's answers without one
    uint64_t bytesSent = 0;  // of the response
    bool complete = false;   // bytesSent is final
    std::string reason;      // why an ignored request got nothing (ignoredRequestReason), else ""
};

class RequestLog {
  public:
    using Listener = std::function<void(const RequestRecord&)>;

    // A request has been handled. responding: a response of responseBytes is about to be sent, and the
    // request is complete at sent(); otherwise it is complete now. Returns its number.
    uint64_t record(int64_t timeMs, std::string_view visitor, std::string_view request, HttpAnswer answer,
                    std::string_view response, bool responding);
    // The response of request `number` is done with: this many bytes of it went out.
    void sent(uint64_t number, uint64_t bytes);

    // The requests kept, oldest first.
    std::vector<RequestRecord> records() const { return recordsFrom(0); }
    // The requests kept whose number is `first` or later, oldest first: what a reader that has seen the
    // others (a window's table, which picks up new and completed rows in batches) reads.
    std::vector<RequestRecord> recordsFrom(uint64_t first) const;
    // Requests recorded since the start, the forgotten ones included.
    uint64_t total() const { return next_ - 1; }

    // One listener at most (the bench); an empty one removes it.
    void setListener(Listener listener) { listener_ = std::move(listener); }

    // Whether records are kept for records() (the window's list); headless, only a listener wants them.
    void keepRecords(bool keep) { keep_ = keep; }
    // Whether anyone reads what is recorded; when nobody does, a request is only counted (count()).
    bool wanted() const { return keep_ || listener_ != nullptr; }
    // Counts a request that nobody will read of; returns its number.
    uint64_t count() { return next_++; }

  private:
    // The request line's start: its method, a space and the target.
    static constexpr size_t kKeptRequest = kLoggedPathSize + 16;
    // "HTTP/1.0 200": enough of a response for its status code.
    static constexpr size_t kKeptResponse = 12;

    // A record as it is kept: the bytes it is made of, copied as they came, so that recording a request
    // costs a few copies and allocates nothing; path and status are read from them when asked for.
    struct Slot {
        uint64_t number = 0;
        int64_t timeMs = 0;
        uint64_t bytesSent = 0;
        HttpAnswer answer = HttpAnswer::None;
        bool complete = false;
        uint8_t visitorLength = 0;
        uint8_t responseLength = 0;
        uint16_t requestLength = 0;
        char visitor[64];
        char response[kKeptResponse];
        char request[kKeptRequest];
    };
    Slot* find(uint64_t number);
    static RequestRecord recordOf(const Slot& slot);
    void tell(const Slot& slot) const;

    std::vector<Slot> ring_;  // kRequestLogSize slots from the first request on, reused in turn
    uint64_t next_ = 1;
    bool keep_ = true;
    Listener listener_;
};

// The target of a request line ("GET /a?b HTTP/1.0" gives "/a?b"): the text after the first space up to
// the next space or line end, cut at kLoggedPathSize; "" when the line has no space.
std::string_view requestTarget(std::string_view request);
// The status code of a response that starts with a status line ("HTTP/1.0 404 ..." gives 404), else 0.
int responseStatus(std::string_view response);

}  // namespace brindlecor::server
