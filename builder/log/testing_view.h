// The builder's one set of test doubles for the build log's view: a BuildView that records what the window
// would show and one that shows nothing; and a scratch folder removed at the end of the test, and a guard
// that ends a test that hangs.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "builder/log/build_log.h"

namespace brindlecor::builder::testing {

// Records what the window would show; OK/Cancel boxes are answered from `answers` in turn, then by `answer`.
struct RecordingView : BuildView {
    std::string log;
    bool errorState = false;
    std::vector<std::string> errors;     // "title|text"
    std::vector<std::string> locations;  // "file:line" of each error, "" without one
    std::vector<int> columns;            // of each error, 0 when not known
    std::vector<std::string> boxes;
    std::vector<std::string> questions;  // "caption|message" of each OK/Cancel box
    // "warning|WHERE|text" or "cause|WHERE|text"; WHERE is "file:line", "file" without a line, "" without a
    // statement
    std::vector<std::string> notes;
    std::vector<std::string> siteFiles;
    std::deque<Answer> answers;
    Answer answer = Answer::Ok;

    void appendLog(std::string_view text) override { log += text; }
    void clearLog() override { log.clear(); }
    void showErrorState(bool errors) override { errorState = errors; }
    void errorReported(std::string_view title, std::string_view text, const SourceLocation* where) override {
        errors.push_back(std::string(title) + "|" + std::string(text));
        locations.push_back(where ? where->file + ":" + std::to_string(where->line) : "");
        columns.push_back(where ? where->column : 0);
    }
    Answer askOkCancel(std::string_view caption, std::string_view message) override {
        questions.push_back(std::string(caption) + "|" + std::string(message));
        if (answers.empty()) return answer;
        const Answer next = answers.front();
        answers.pop_front();
        return next;
    }
    void showErrorBox(std::string_view text) override { boxes.emplace_back(text); }
    void noteReported(NoteKind kind, std::string_view text, const SourceLocation* where) override {
        std::string at;
        if (where) at = where->line > 0 ? where->file + ":" + std::to_string(where->line) : where->file;
        notes.push_back(std::string(kind == NoteKind::Warning ? "warning|" : "cause|") + at + "|" +
                        std::string(text));
    }
    void siteFileChanged(const std::string& path) override { siteFiles.push_back(path); }
};

using builder::NullView;

// Kills the test process (SIGALRM) when the guarded test runs past its seconds: a special file that the
// code under test waits on fails the test instead of holding up the suite.
class HangGuard {
  public:
    explicit HangGuard(unsigned seconds = 10) { alarm(seconds); }
    ~HangGuard() { alarm(0); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};

class ScratchDir {
  public:
    ScratchDir() {
        std::random_device random;
        path_ =
            (std::filesystem::temp_directory_path() / ("image-test-" + std::to_string(random()))).string();
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }
    // A FIFO at relative (nothing ever writes to it).
    void fifo(const std::string& relative) const {
        std::filesystem::create_directories(std::filesystem::path(file(relative)).parent_path());
        ::mkfifo(file(relative).c_str(), 0600);
    }
    // Writes the file, and its folders as needed; its path.
    std::string write(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path target = file(relative);
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << bytes;
        return target.string();
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(file(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    std::string path_;
};

}  // namespace brindlecor::builder::testing
