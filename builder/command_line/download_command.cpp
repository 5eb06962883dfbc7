// `tamarquill download`: the download of the window on the console, over a plain UDP socket; with --batch,
// the same image to every device of a list.
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "builder/command_line/batch_download.h"
#include "builder/command_line/command_line.h"
#include "builder/console/console_download_view.h"
#include "builder/download/config_overrides.h"
#include "builder/download/device_list.h"
#include "builder/download/download_password.h"
#include "builder/download/download_sender.h"
#include "builder/download/download_target.h"
#include "builder/files/source_paths.h"
#include "builder/image/wall_clock.h"
#include "builder/system/arp_flush.h"
#include "builder/system/posix_download_socket.h"
#include "common/format/download_protocol.h"
#include "common/format/image_layout.h"
#include "common/settings/settings_keys.h"
#include "common/settings/settings_store.h"
#include "common/text/echo_text.h"
#include "common/text/text.h"

namespace brindlecor::builder {

namespace {

// The prefix of every message this file writes to stderr.
constexpr std::string_view kCommand = "tamarquill download";
// Added after a port problem from the settings, because a given --port replaces that port and
// clears the problem.
constexpr const char* kPortHint = " (--port gives the port)";

// What the download command line leaves behind; each option callback fills one field, and the
// parser's check relates fields that no single callback sees.
struct DownloadArgs {
    std::string image;
    std::string to;
    std::string password;
    // Kept apart from password so that even an empty --password replaces the stored password.
    bool hasPassword = false;
    // While this stays 0, the target keeps the port from the settings.
    int port = 0;
    // In a batch, the check before the run keeps this value plus one less than the jobs in use
    // within 65535.
    int localPort = download::LOCAL_UDP_PORT;
    bool yes = false;
    bool verify = false;
    bool savedOverrides = false;
    std::string batch;
    int jobs = 0;  // 0: not given
    // Indexed by OverrideKind's value; an entry left empty is an override that was not given.
    OverrideTexts overrides;
};

// The override options, what they set and what --help says of them.
constexpr struct {
    const char* name;
    const char* metavar;
    // Also the index into DownloadArgs::overrides that the option's callback fills.
    OverrideKind kind;
    const char* help;
} kOverrideOptions[] = {
    {"--device-name", "TEXT", OverrideKind::DeviceName,
     "the device name the device takes (at most 64 characters)"},
    {"--ip", "A.B.C.D", OverrideKind::DefaultIpAddress, "the device's default IP address"},
    {"--dhcp", "on|off", OverrideKind::Dhcp, "whether the device takes its address by DHCP"},
    {"--p1", "N", OverrideKind::InitializeP1,
     "the initial value of port P1 (-32768 to 32767; &H80 is hexadecimal)"},
    {"--access-password", "USER:PASS", OverrideKind::AccessPassword,
     "the credential of the password-protected pages (at most 24 characters; empty for none)"},
    {"--master-password", "USER:PASS", OverrideKind::MasterPassword,
     "the master credential, as --access-password"},
};

// A text quoted for a message on the terminal, its control characters spelled out.
std::string quoted(std::string_view windows1252) {
    // Converted for display first, so the one-byte text the device holds reads right on a UTF-8
    // terminal, and then its controls are spelled out.
    return "\"" + controlsSpelledOut(utf8ForDisplay(windows1252)) + "\"";
}

// The override is checked here, while parsing, so one that cannot be applied is a usage error
// (status 2) before any settings are read or anything is sent.
cli::TakeValue intoOverride(DownloadArgs& out, OverrideKind kind) {
    return [&out, kind](const std::string& name, const std::string& value) -> std::optional<std::string> {
        // Terminals hand over UTF-8; the device holds one byte a character.
        const auto text = windows1252FromTypedUtf8(value);
        if (!text) return name + ": not UTF-8, or a character the device cannot hold";
        std::string reason;
        // The refusal names the option and the converted text, followed by the reason
        // applicableOverride gave.
        if (!applicableOverride(kind, *text, reason)) return name + " " + quoted(*text) + ": " + reason;
        // Plain assignment, so a repeated option replaces the earlier value.
        out.overrides[static_cast<int>(kind)] = *text;
        return std::nullopt;
    };
}

// Shared by --port and --local-port; only --local-port passes zeroAllowed, which lets the literal
// "0" mean a free local port.
cli::TakeValue intoPort(int& port, bool zeroAllowed) {
    return [&port, zeroAllowed](const std::string& name,
                                const std::string& value) -> std::optional<std::string> {
        // With zeroAllowed, "0" stores 0 without calling parsePort; any other text that parsePort
        // turns into 0 is refused on the next line.
        port = zeroAllowed && value == "0" ? 0 : parsePort(value);
        if (port == 0 && value != "0") return cli::needs(name, "a port number 1-65535", value);
        return std::nullopt;
    };
}

// Every option writes straight into out, so out must outlive the parse; the defaults the help
// names are filled in later from the settings.
cli::OptionParser downloadCommandLine(DownloadArgs& out) {
    cli::OptionParser parser = cli::fileCommand(
        "tamarquill", "download",
        "Downloads IMAGE.kvb to a device over UDP: erase, program page by page, restart, each request "
        "waiting for the device's answer. The overrides give the device its own configuration on the "
        "way; the image file stays as it is. Defaults come from the settings, as in the window.",
        "IMAGE.kvb", "image file", out.image);
    parser
        .option("--to", "ADDRESS",
                "the device's address or host name (default: setting IPList1, else 127.0.0.1)",
                cli::intoNonEmpty(out.to, "an address"))
        .option("--port", "N", "the device's download port (default: setting DownloadPort, else 26481)",
                intoPort(out.port, false))
        .option("--password", "TEXT", "the download password for this run (default: the stored one)",
                [&out](const std::string&, const std::string& value) -> std::optional<std::string> {
                    out.password = value;
                    out.hasPassword = true;
                    return std::nullopt;
                })
        .option("--local-port", "N",
                "the local UDP port requests are sent from (default " +
                    std::to_string(download::LOCAL_UDP_PORT) + "; 0 picks a free one)",
                intoPort(out.localPort, true))
        .flag("--yes", "download a firmware upgrade image without asking", out.yes)
        .flag("--verify", "read every programmed page back before the restart", out.verify);
    // The override options come from the table, in its order, after --verify in --help.
    for (const auto& option : kOverrideOptions)
        parser.option(option.name, option.metavar, option.help, intoOverride(out, option.kind));
    parser
        .flag("--saved-overrides", "apply the overrides saved in the window; an option given here wins",
              out.savedOverrides)
        .option("--batch", "DEVICES.csv", "download to every device the list names",
                cli::intoNonEmpty(out.batch, "a file"))
        .option("--jobs", "N",
                "with --batch: how many devices at a time (1 to " + std::to_string(kMaxBatchJobs) +
                    ", default 1)",
                [&out](const std::string& name, const std::string& value) -> std::optional<std::string> {
                    // parsePort serves as the number reader here; the 0 it gives for bad text
                    // falls below the lower bound, so bad text and out-of-range numbers get the
                    // same message.
                    const int jobs = parsePort(value);
                    if (jobs < 1 || jobs > kMaxBatchJobs)
                        return name + " needs a number from 1 to " + std::to_string(kMaxBatchJobs) +
                               ", not '" + value + "'";
                    out.jobs = jobs;
                    return std::nullopt;
                })
        .check([&out]() -> std::optional<std::string> {
            // jobs is nonzero only when --jobs was given, since its callback stores only values
            // from 1 up.
            if (out.batch.empty() && out.jobs) return "--jobs needs --batch";
            if (!out.batch.empty() && !out.to.empty())
                return "--to and --batch exclude each other: the list names the devices";
            return std::nullopt;
        })
        .closing(
            "Exit status: 0 when every request was answered, 1 otherwise, 2 on a usage error or an override "
            "that cannot be applied (nothing is sent then).");
    return parser;
}

// Reports on stderr and returns 2, the usage-error status that the closing help text promises,
// including for overrides that cannot be applied.
int refuse(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", std::string(kCommand).c_str(), text.c_str());
    return 2;
}

// The overrides a download applies: the saved ones when asked for, each replaced by the command line's.
// A saved override that cannot be applied refuses the download, naming its key and value.
std::optional<std::string> gatherOverrides(const DownloadArgs& options, const SettingsStore& settings,
                                           OverrideTexts& texts) {
    // Cleared first, so the result holds only what this run asks for.
    texts = {};
    if (options.savedOverrides) {
        for (int i = 0; i < kOverrideCount; ++i) {
            const auto kind = static_cast<OverrideKind>(i);
            const std::string saved = brindlecor::settings::value(settings, overrideKey(kind));
            // Settings that hold no value for this override give the absent marker and are
            // skipped.
            if (saved == brindlecor::settings::kOverrideAbsent) continue;
            std::string reason;
            // A saved value is checked only when the command line does not replace it, so a bad
            // saved entry does not block a run that overrides it.
            if (!options.overrides[i] && !applicableOverride(kind, saved, reason))
                return "saved override " + std::string(overrideKey(kind).name) + " " + quoted(saved) +
                       " cannot be applied: " + reason;
            // Stored even when the command line replaces it; the loop below then overwrites it.
            texts[i] = saved;
        }
    }
    for (int i = 0; i < kOverrideCount; ++i)
        if (options.overrides[i]) texts[i] = options.overrides[i];
    return std::nullopt;
}

// Builds one BatchDevice for each line of the list, refusing the whole batch with status 2 at the
// first bad line before anything is sent, then reads the image and runs the batch. On each line,
// the line's own port, password and overrides replace the command's.
int runBatchCommand(const DownloadArgs& options, const DownloadTarget& target, const PasswordBytes& password,
                    const OverrideTexts& common) {
    // A list is read as a definitions file is: a FIFO or a device is refused, not waited on.
    const FileRead csv = readSourceFile(options.batch);
    if (csv.tooBig) return refuse("cannot read the device list " + tooBigText(options.batch, csv.size));
    if (!csv.content) return refuse("cannot read the device list " + options.batch + ": " + csv.reason);
    const DeviceList list = readDeviceList(*csv.content);
    // Messages read "FILE:LINE: text"; a line of 0 leaves the line number out.
    auto lineRefusal = [&](int line, const std::string& text) {
        return refuse(options.batch + (line ? ":" + std::to_string(line) : std::string()) + ": " + text);
    };
    // The list's own error text goes through utf8ForDisplay before it reaches the terminal.
    if (!list.error.empty()) return lineRefusal(list.errorLine, utf8ForDisplay(list.error));

    std::vector<BatchDevice> devices;
    std::map<std::string, int> lineOf;  // "address:port" -> the line that named it first
    for (const ListedDevice& listed : list.devices) {
        BatchDevice device;
        // Resolved here, before any sending, so a single name that does not resolve refuses the
        // whole batch.
        const auto ip = resolveIPv4(listed.address);
        if (!ip) return lineRefusal(listed.line, "no IPv4 address for '" + listed.address + "'");
        device.address = dottedAddress(*ip);
        // A port problem from the settings matters only for lines that give no port;
        // runDownloadCommand let it through for a batch so that it can be judged here.
        if (!listed.port && !target.portProblem.empty()) return refuse(target.portProblem + kPortHint);
        device.port = listed.port ? listed.port : target.port;
        device.shown = listed.address + ":" + std::to_string(device.port);
        // Keyed by the resolved address, so two host names for one IP and port are the same
        // device; shown keeps the name as it was listed.
        const std::string key = device.address + ":" + std::to_string(device.port);
        // Two downloads to one device would interleave their requests there.
        if (const auto seen = lineOf.find(key); seen != lineOf.end())
            return lineRefusal(listed.line,
                               "the same device as line " + std::to_string(seen->second) + " (" + key + ")");
        lineOf[key] = listed.line;
        // A line's own password replaces the command's, whether that came from --password or from
        // the settings.
        device.password = listed.password ? downloadPasswordBytes(*listed.password) : password;
        OverrideTexts texts = common;
        for (int i = 0; i < kOverrideCount; ++i)
            if (listed.overrides[i]) texts[i] = listed.overrides[i];
        // Encoded per device, since each line may replace some of the common overrides.
        OverrideEncoding encoding = encodeOverrides(texts);
        if (!encoding.ok()) return lineRefusal(listed.line, encoding.reason);  // checked already; kept safe
        device.overrides = std::move(encoding.fields);
        // The device name that will be sent, if there is one, is kept on the device record.
        if (const auto& name = texts[static_cast<int>(OverrideKind::DeviceName)]) device.name = *name;
        devices.push_back(std::move(device));
    }
    // Without --jobs, one device at a time.
    const int jobs = options.jobs ? options.jobs : 1;
    // The top port used is localPort plus the smaller of jobs and device count, less one:
    // --local-port 65534 with 4 jobs and 10 devices reaches 65537 and is refused, while with 2
    // devices it reaches 65535 and passes.
    if (options.localPort != 0 && options.localPort + std::min<int>(jobs, devices.size()) - 1 > 65535)
        return refuse("--local-port " + std::to_string(options.localPort) + " leaves no room for " +
                      std::to_string(jobs) + " local ports");

    // Read only after the whole list is accepted, so list errors come first; an unreadable image
    // gives status 1, not a refusal.
    const image::ImageFileRead file = readDownloadImage(options.image);
    if (!file.ok()) {
        std::fprintf(stderr, "Downloading Error: %s\n", file.error.c_str());
        return 1;
    }
    BatchSettings settings;
    settings.jobs = jobs;
    settings.localPort = options.localPort;
    settings.verify = options.verify;
    settings.assumeYes = options.yes;
    // Progress is shown only when stderr is a terminal.
    settings.progress = isatty(STDERR_FILENO) != 0;
    const BatchResult result = runBatch(file.bytes, devices, settings);
    // An error of the run as a whole gets the same --local-port hint as a bind failure in a single
    // download.
    if (result.error) {
        std::fprintf(stderr, "%s: %s (--local-port chooses another)\n", std::string(kCommand).c_str(),
                     result.error->c_str());
        return 1;
    }
    // 0 only when every device took the image; a batch that partly failed gives 1.
    return result.downloaded == static_cast<int>(devices.size()) ? 0 : 1;
}

}  // namespace

// Parses the arguments, loads the settings, then settles the target, password and overrides in
// that order; a batch leaves once the overrides are gathered, and a single download goes on to
// bind and send.
int runDownloadCommand(const std::vector<std::string>& args) {
    DownloadArgs options;
    if (const auto status = downloadCommandLine(options).parse(args)) return *status;
    const SettingsStore settings = SettingsStore::forApplication(brindlecor::settings::kBuilderApplication);
    // Problems in the settings are reported but do not stop the download.
    for (const SettingsProblem& problem : settings.problems())
        std::fprintf(stderr, "%s: %s\n", std::string(kCommand).c_str(), problem.text.c_str());
    DownloadTarget target = loadDownloadTarget(settings);
    // A given address and port replace those from the settings, and a given port also clears any
    // port problem from them.
    if (!options.to.empty()) target.address = options.to;
    if (options.port) {
        target.port = options.port;
        target.portProblem.clear();
    }
    // A batch leaves the port problem to the list lines that name no port.
    if (!target.portProblem.empty() && options.batch.empty()) return refuse(target.portProblem + kPortHint);
    // Only an explicit --password is warned about when it is too long; the stored password is not
    // checked here.
    if (options.hasPassword && options.password.size() > image::kPasswordSize)
        std::fprintf(stderr, "%s: --password has %zu characters; only its first %zu are sent\n",
                     std::string(kCommand).c_str(), options.password.size(), image::kPasswordSize);
    const PasswordBytes password =
        options.hasPassword ? downloadPasswordBytes(options.password) : loadDownloadPassword(settings);
    OverrideTexts overrides;
    // Gathered before the batch split, so a saved override that cannot be applied refuses both
    // paths with status 2.
    if (auto error = gatherOverrides(options, settings, overrides)) return refuse(*error);
    if (!options.batch.empty()) return runBatchCommand(options, target, password, overrides);

    // Resolved before binding; a name with no IPv4 address gives status 1, not a usage error.
    const auto ip = resolveIPv4(target.address);
    if (!ip) {
        std::fprintf(stderr, "%s: no IPv4 address for '%s'\n", std::string(kCommand).c_str(),
                     target.address.c_str());
        return 1;
    }
    PosixDownloadSocket socket;
    // Bound before the sender exists; the help text says --local-port 0 picks a free port.
    if (auto error = socket.bind(options.localPort)) {
        std::fprintf(stderr, "%s: %s (--local-port chooses another)\n", std::string(kCommand).c_str(),
                     error->c_str());
        return 1;
    }

    // The bar is drawn only when stderr is a terminal; --yes reaches the view, where the
    // firmware-upgrade question would be asked.
    ConsoleDownloadView view(isatty(STDERR_FILENO) != 0, options.yes);
    BuildLog log(view);
    log.setSilentErrors(true);
    // The socket, view and log are locals that outlive the sender's use of them in this function;
    // the clock and the ARP flush are passed in as functions.
    DownloadSender sender(socket, view, log, wallClockSeconds, flushArpCache);
    sender.setTarget(target.address, target.port);
    sender.setPassword(password);
    sender.setVerify(options.verify);
    sender.setOverrides(encodeOverrides(overrides).fields);  // every one was checked above
    // runDownload then drives the socket and the sender, and outcome is read only after it
    // returns.
    sender.start(options.image);
    runDownload(socket, sender);
    view.endBar();
    std::fflush(stdout);
    // Only DownloadOutcome::Done gives 0; every other outcome gives 1.
    return sender.outcome() == DownloadOutcome::Done ? 0 : 1;
}

}  // namespace brindlecor::builder
