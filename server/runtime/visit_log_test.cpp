#include "server/runtime/visit_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace brindlecor::server {
namespace {

// Visit times in UTC whatever the machine's zone, for the length of a test.
class UtcZone {
  public:
    UtcZone() {
        if (const char* zone = std::getenv("TZ")) saved_ = zone;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    ~UtcZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> saved_;
};

// Lines written to memory; what the log has flushed so far.
class Captured {
  public:
    Captured() : file_(open_memstream(&data_, &size_)) {}
    ~Captured() {
        std::fclose(file_);
        std::free(data_);
    }
    std::FILE* file() { return file_; }
    std::string flushed() const { return std::string(data_, size_); }

  private:
    char* data_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

constexpr std::time_t k094205 = 9 * 3600 + 42 * 60 + 5;  // 09:42:05 on the first day

TEST(VisitLog, CountsKeepsTheLastVisitorAndPrintsOneLineEach) {
    UtcZone utc;
    Captured out;
    VisitLog log(out.file());
    EXPECT_EQ(log.accessCount(), 0);
    EXPECT_EQ(log.accessCountText(), "");
    log.record("192.168.0.40", k094205);
    log.record("10.0.0.7", k094205 + 3600 + 1);
    EXPECT_EQ(out.flushed(), "09:42:05      1  192.168.0.40\n10:42:06      2  10.0.0.7\n");
    EXPECT_EQ(log.lastVisitor(), "10.0.0.7");
    EXPECT_EQ(log.accessCount(), 2);
    EXPECT_EQ(log.accessCountText(), "10:42:06      2");

    // Without printing, visits still count; a visitor text is cut at 64 characters in the line only.
    log.setPrinting(false);
    log.record("10.0.0.8", k094205);
    log.setPrinting(true);
    const std::string longName(70, 'v');
    log.record(longName, k094205);
    EXPECT_EQ(out.flushed(), "09:42:05      1  192.168.0.40\n10:42:06      2  10.0.0.7\n09:42:05      4  " +
                                 std::string(64, 'v') + "\n");
    EXPECT_EQ(log.lastVisitor(), longName);
    EXPECT_EQ(log.accessCount(), 4);
}

TEST(VisitLog, LinesWaitForTheFlushBeforeTheEventLoopWaits) {
    UtcZone utc;
    Captured out;
    VisitLog log(out.file());
    log.setFlushBeforeWaiting(true);
    log.record("10.0.0.1", k094205);
    log.record("10.0.0.2", k094205);
    EXPECT_EQ(out.flushed(), "");
    log.flushPending();
    EXPECT_EQ(out.flushed(), "09:42:05      1  10.0.0.1\n09:42:05      2  10.0.0.2\n");
}

}  // namespace
}  // namespace brindlecor::server
