/*
 * Runs the programs under test as child processes through posix_spawn, with stdin, stdout and
 * stderr tied to temporary files. runProgram waits for the child under a deadline and returns its
 * status and output. BackgroundProgram leaves the child running, reads its output files while it
 * runs, and reaps it in running or stop. The file also has waiting helpers, a port picker whose
 * lock files are shared by test processes running side by side, the argument list of ServePorts,
 * and TempDir.
 */
#include "tests/support/program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace brindlecor::testing {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    // The whole file, byte for byte.
    return s.str();
}

std::vector<char*> argvOf(const std::string& program, const std::vector<std::string>& args,
                          std::vector<std::string>& storage) {
    storage.clear();
    storage.push_back(program);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

std::vector<char*> envOf(const std::vector<std::string>& extra, std::vector<std::string>& storage) {
    storage.clear();
    // A name given again replaces the inherited one: getenv takes the first.
    auto given = [&extra](std::string_view entry) {
        // The name keeps its '=', so "PATH=" does not match "PATHX=". For example, an extra
        // "XDG_CONFIG_HOME=/x" drops the inherited XDG_CONFIG_HOME entry.
        const std::string_view name = entry.substr(0, entry.find('=') + 1);
        for (const std::string& e : extra)
            if (std::string_view(e).substr(0, e.find('=') + 1) == name) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!given(*e)) storage.emplace_back(*e);
    storage.insert(storage.end(), extra.begin(), extra.end());
    std::vector<char*> env;
    for (auto& s : storage) env.push_back(s.data());
    env.push_back(nullptr);
    return env;
}

int decodeStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    // Like a shell: a child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

pid_t spawnWithFiles(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, const std::string& inPath,
                     const std::string& outPath, const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens descriptors 0, 1 and 2 from these paths. O_TRUNC makes each run's output
    // start empty.
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argStorage, envStorage;
    auto argv = argvOf(program, args, argStorage);
    auto envp = envOf(env, envStorage);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno; failure is reported as pid
    // -1.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string uniqueTemp(const std::string& stem) {
    static int counter = 0;
    // The pid keeps names apart between processes, and the counter keeps them apart within one
    // process.
    return (std::filesystem::temp_directory_path() /
            (stem + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter)))
        .string();
}

}  // namespace

std::string programPath(const std::string& name) {
    return std::string(BRINDLECOR_BIN_DIR) + "/" + name;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::vector<std::string>& env, int timeoutMs) {
    const std::string base = uniqueTemp("run");
    const std::string inPath = base + ".in", outPath = base + ".out", errPath = base + ".err";
    // The child reads stdin from this file, so the input is written before the spawn; empty input
    // gives immediate end of file.
    std::ofstream(inPath, std::ios::binary) << input;
    RunResult result;
    const pid_t pid = spawnWithFiles(program, args, env, inPath, outPath, errPath);
    if (pid > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int raw = 0;
        for (;;) {
            // Polling with WNOHANG every 2 ms, instead of blocking, lets the deadline be enforced.
            // The loop also ends on any waitpid error other than EINTR.
            const pid_t done = waitpid(pid, &raw, WNOHANG);
            if (done == pid || (done < 0 && errno != EINTR)) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                // Once the deadline passes, SIGKILL and a blocking waitpid reap the child, so the
                // status becomes 137 and timedOut is set.
                kill(pid, SIGKILL);
                waitpid(pid, &raw, 0);
                result.timedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        result.status = decodeStatus(raw);
    }
    // The files are read only after the child has ended, so they are complete; then all three are
    // removed.
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    std::filesystem::remove(inPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

BackgroundProgram::BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                                     const std::vector<std::string>& env) {
    const std::string base = uniqueTemp("bg");
    outPath_ = base + ".out";
    errPath_ = base + ".err";
    // stdin is /dev/null, so any read by the program gets end of file at once.
    pid_ = spawnWithFiles(program, args, env, "/dev/null", outPath_, errPath_);
}

BackgroundProgram::~BackgroundProgram() {
    // A child still running is killed, so it does not outlive the test.
    if (running()) stop(SIGKILL);
    std::filesystem::remove(outPath_);
    std::filesystem::remove(errPath_);
}

bool BackgroundProgram::running() {
    // Once the child is reaped, status_ holds its result and waitpid is not called on that pid
    // again.
    if (pid_ <= 0 || status_ >= 0) return false;
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = decodeStatus(raw);
        return false;
    }
    return true;
}

std::string BackgroundProgram::out() const {
    return slurp(outPath_);
}
std::string BackgroundProgram::err() const {
    return slurp(errPath_);
}

bool BackgroundProgram::waitForOutput(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (out().find(text) != std::string::npos) return true;
        // When the program has ended, the output is read once more, to catch text written just
        // before it exited.
        if (!running()) return out().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int BackgroundProgram::stop(int signal) {
    // If the child has already ended, no signal is sent and the recorded status is returned.
    if (running()) {
        kill(pid_, signal);
        int raw = 0;
        waitpid(pid_, &raw, 0);
        status_ = decodeStatus(raw);
    }
    return status_;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes after each match, so matches do not overlap: "aa" in "aaaa" counts 2.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check after the deadline, so a condition that comes true at the end still counts.
    return done();
}

int freePort(bool udp) {
    // Below the kernel's range for automatic ports (32768 and up), so that no other program's socket takes
    // the port between this check and the bind of the program under test; picked at random, never given
    // out twice in one process, and claimed for the life of this process by a lock that test processes
    // running side by side all honour, so that two of them never hand the same port to their programs.
    static std::set<int> given;
    static std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    // The range is 10000 to 32000.
    std::uniform_int_distribution<int> range(10000, 32000);
    const std::string locks = (std::filesystem::temp_directory_path() / "brindlecor-test-ports").string();
    std::error_code ignored;
    std::filesystem::create_directories(locks, ignored);
    for (;;) {
        const int port = range(pick);
        if (given.count(port)) continue;
        bool free = true;
        for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
            const int fd = socket(AF_INET, type, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_ANY);  // as the emulator binds its services
            addr.sin_port = htons(static_cast<uint16_t>(port));
            // Both the TCP and the UDP bind must succeed. Once one fails, free stays false.
            free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && free;
            close(fd);
        }
        (void)udp;
        if (!free) continue;
        // The lock is released by the kernel when this process ends, however it ends.
        const int lock =
            open((locks + "/" + std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock < 0) continue;
        // LOCK_NB: a port locked by another test process is skipped rather than waited for.
        if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
            close(lock);
            continue;
        }
        given.insert(port);
        return port;
    }
}

std::vector<std::string> ServePorts::serveArgs(const std::string& image) const {
    // All five service ports are given on the command line, so the program under test uses the
    // ports picked for this test.
    return {"serve",           image,
            "--http-port",     std::to_string(http),
            "--download-port", std::to_string(download),
            "--name-port",     std::to_string(name),
            "--ram-port",      std::to_string(ram),
            "--datagram-port", std::to_string(datagram)};
}

TempDir::TempDir() : path_(uniqueTemp("brindlecor")) {
    std::filesystem::create_directories(path_);
}
TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path p = file(name);
    // Missing parent folders are made first, so a path like "site/admin/index.htm" works in a
    // fresh folder.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string TempDir::read(const std::string& name) const {
    return slurp(file(name));
}

}  // namespace brindlecor::testing
