// The device's record of visits: the last visitor, the access count and the time of the latest visit, and
// the visit line "hh:mm:ss      COUNT  VISITOR" that `serve` prints for each. Standard C++; the time of a
// visit is passed in.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace brindlecor::server {

class VisitLog {
  public:
    // Lines go to out (stdout unless a test says otherwise).
    explicit VisitLog(std::FILE* out = stdout) : out_(out) {}

    // A visit from this address at this time: counts it, keeps the visitor and prints its line when printing
    // is on.
    void record(std::string_view visitor, std::time_t now);

    const std::string& lastVisitor() const { return lastVisitor_; }
    int32_t accessCount() const { return accessCount_; }
    // "hh:mm:ss      N" for the latest visit, in local time; empty before the first.
    std::string accessCountText() const;

    void setPrinting(bool on) { printing_ = on; }
    // Off: each line is flushed as it is printed. On: lines wait for flushPending(), which the event loop
    // calls before it waits again, so that the lines of one busy moment go out together.
    void setFlushBeforeWaiting(bool on) { flushBeforeWaiting_ = on; }
    void flushPending() {
        if (unflushed_) flushNow();
    }

  private:
    void flushNow();

    std::FILE* out_;
    std::string lastVisitor_;
    char stamp_[16] = {};  // "hh:mm:ss      " of the latest visit
    std::time_t stampSecond_ = -1;
    int32_t accessCount_ = 0;
    bool printing_ = true;
    bool flushBeforeWaiting_ = false;
    bool unflushed_ = false;
};

}  // namespace brindlecor::server
