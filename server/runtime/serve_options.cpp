/*
 * Builds the command line of brindlecorpc serve, and the options the window shares with it, into a
 * ServeOptions. Each option's value goes through a TakeValue closure that checks it and writes
 * into the options by reference, so the ServeOptions must outlive the parser. Settings give the
 * defaults: loadSettings runs while the options are declared and writes into the same
 * ServeOptions. The command-line values taken later replace them, and the settings' refusal is
 * handed back by a parser check. Further checks refuse bad combinations of the control and
 * live-reload options.
 */
#include "server/runtime/serve_options.h"

#include <QHostAddress>
#include <QString>
#include <algorithm>
#include <string_view>

#include "common/settings/settings_keys.h"
#include "common/text/text.h"
#include "option_parser/option_parser.h"

namespace brindlecor::server {

namespace {

// The value is bounded to 0-65535 before the cast, so the uint16_t never wraps. '65536', '-1' and
// '12x' all give nullopt, and the caller words the refusal.
std::optional<uint16_t> portNumber(std::string_view text) {
    const auto value = cli::wholeNumber(text, 0, 65535);
    if (!value) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

// Matches exactly, so 'On' or 'AUTO' is refused here, unlike the RequirePasswords setting, which
// is lowercased first.
std::optional<PageHeaderMode> headerMode(std::string_view text) {
    if (text == "auto") return PageHeaderMode::Auto;
    if (text == "on") return PageHeaderMode::On;
    if (text == "off") return PageHeaderMode::Off;
    return std::nullopt;
}

// The defaults the settings give; returns the refusal of a setting that cannot be read.
std::optional<std::string> loadSettings(const SettingsStore& settings, ServeOptions& options) {
    // The given flag follows the key's presence in the settings, not its value, so a stored 80
    // still counts as asked for.
    const std::string portSetting = brindlecor::settings::value(settings, brindlecor::settings::kHttpPort);
    options.httpPortGiven = settings.contains(kHttpPortKey);
    const auto settingPort = portNumber(portSetting);
    // The first unreadable setting ends the load, so later settings are not applied; the refusal
    // names the key, the value and what was wanted.
    if (!settingPort) return settings.unreadableValue(kHttpPortKey, portSetting, "a port number 0-65535");
    options.httpPort = *settingPort;
    const std::string headerSetting =
        brindlecor::settings::value(settings, brindlecor::settings::kPageHeaders);
    const auto settingMode = headerMode(headerSetting);
    if (!settingMode) return settings.unreadableValue(kPageHeadersKey, headerSetting, "auto, on or off");
    options.pageHeaders = *settingMode;
    const std::string passwordSetting =
        brindlecor::settings::value(settings, brindlecor::settings::kRequirePasswords);
    // Compared without regard to case: 'On', 'TRUE' or '1' turn protection on. An off value leaves
    // requirePasswords as it was rather than clearing it, and anything else, such as 'maybe', is
    // refused.
    const std::string passwordMode = lowerCase(passwordSetting);
    if (passwordMode == "on" || passwordMode == "1" || passwordMode == "true") {
        options.requirePasswords = true;
    } else if (passwordMode != "off" && passwordMode != "0" && passwordMode != "false") {
        return settings.unreadableValue(brindlecor::settings::kRequirePasswords.name, passwordSetting,
                                        "on or off");
    }
    return std::nullopt;
}

// The closure keeps references to port and given; given is set only after a valid number, so a
// refused value changes neither.
cli::TakeValue intoPort(uint16_t& port, bool* given = nullptr) {
    return [&port, given](const std::string& name, const std::string& value) -> std::optional<std::string> {
        const auto number = portNumber(value);
        if (!number) return cli::needs(name, "a port number 0-65535", value);
        port = *number;
        if (given) *given = true;
        return std::nullopt;
    };
}

cli::TakeValue intoAddress(std::string& address, bool* given = nullptr) {
    return
        [&address, given](const std::string& name, const std::string& value) -> std::optional<std::string> {
            if (QHostAddress(QString::fromStdString(value)).isNull())
                return cli::needs(name, "an IP address", value);
            address = value;
            if (given) *given = true;
            return std::nullopt;
        };
}

// A whole number from min to max, stored times scale.
cli::TakeValue intoNumber(int& target, long min, long max, int scale, std::string what) {
    // The range applies to the value as typed, before scaling. For example, --idle-timeout 2 with
    // scale 1000 stores 2000, and the largest, 86400, gives 86400000, which fits in an int.
    return [&target, min, max, scale, what](const std::string& name,
                                            const std::string& value) -> std::optional<std::string> {
        const auto number = cli::wholeNumber(value, min, max);
        if (!number) return cli::needs(name, what, value);
        target = static_cast<int>(*number) * scale;
        return std::nullopt;
    };
}

// Gives, for example, ' (default 26481)' after the download port's help.
std::string byDefault(uint16_t port) {
    return " (default " + std::to_string(port) + ")";
}

// Decides whether the control bind may go without a token.
bool isLoopback(const std::string& address) {
    return QHostAddress(QString::fromStdString(address)).isLoopback();
}

void declareControlOptions(cli::OptionParser& parser, ServeOptions& options) {
    parser
        .option("--control-port", "N",
                "offer the control interface (objects, RAM, reset, events as JSON over HTTP) on this port; 0 "
                "picks a free one (default: none)",
                [&options](const std::string& name, const std::string& value) {
                    // emplace gives controlPort a value for intoPort to write into; its presence
                    // is what asks for the control interface.
                    return intoPort(options.controlPort.emplace())(name, value);
                })
        .option("--control-bind", "ADDRESS",
                "the address the control interface listens on (default 127.0.0.1); any other than loopback "
                "needs --control-token",
                intoAddress(options.controlBind, &options.controlBindGiven))
        .option("--control-token", "TOKEN",
                "the control interface answers only requests with \"Authorization: Bearer TOKEN\"",
                [&options](const std::string& name, const std::string& value) -> std::optional<std::string> {
                    // A client sends it in a header line, which cannot hold a line break, and the blanks
                    // around a header's value are not part of it: such a token could never match. The
                    // value is not echoed: it is a secret.
                    const bool sendable =
                        !value.empty() &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c > 0x20 && c < 0x7F; });
                    // Accepts only bytes 0x21 to 0x7E, whether char is signed or not, so 's3
                    // cret', 's3cret\r\n' and an empty token are all refused.
                    if (!sendable)
                        return name +
                               " needs a token of visible ASCII characters, without spaces or line breaks";
                    options.controlToken = value;
                    return std::nullopt;
                })
        .flag(
            "--live-reload",
            "add to every HTML page a script that reloads it when the image is reloaded (needs page headers; "
            "opens the control interface on a free loopback port when --control-port is not given)",
            options.liveReload);
    parser.check([&options]() -> std::optional<std::string> {
        if ((options.controlBindGiven || !options.controlToken.empty()) && !options.controlPort &&
            !options.liveReload)
            return std::string("--control-bind and --control-token need --control-port");
        if (!isLoopback(options.controlBind) && options.controlToken.empty())
            return "--control-bind " + options.controlBind +
                   " needs --control-token: the control interface listens beyond this computer only with a "
                   "token";
        // Only an explicit off is refused; auto passes here whatever the HTTP port.
        if (options.liveReload && options.pageHeaders == PageHeaderMode::Off)
            return std::string(
                "--live-reload needs page headers: a script goes only into pages sent with a header, "
                "not with --page-headers off");
        return std::nullopt;
    });
}

}  // namespace

void declareServeOptions(cli::OptionParser& parser, const SettingsStore& settings, ServeOptions& options,
                         bool forServe) {
    // A default-constructed ServeOptions supplies the defaults quoted in the help texts,
    // unaffected by the settings or by values already in options.
    const ServeOptions defaults;
    parser
        .option("--http-port", "N",
                "the HTTP port (default: setting HttpPort, else 80, or 8080 for a user who may not listen on "
                "80; 0 picks a free one)",
                intoPort(options.httpPort, &options.httpPortGiven))
        .option("--bind", "ADDRESS", "listen on this address only (default: every IPv4 interface)",
                intoAddress(options.bindAddress))
        .option("--download-port", "N",
                "the UDP port that takes downloads" + byDefault(defaults.downloadPort),
                intoPort(options.downloadPort))
        .option("--name-port", "N", "the UDP port of the name query" + byDefault(defaults.namePort),
                intoPort(options.namePort))
        .option("--ram-port", "N", "the UDP port of the RAM write records" + byDefault(defaults.ramPort),
                intoPort(options.ramPort))
        .option("--datagram-port", "N",
                "the UDP port the outgoing datagram is sent from" + byDefault(defaults.datagramPort),
                intoPort(options.datagramPort));
    // The window still knows --serial, but its taker always refuses with a pointer to the Comm
    // menu instead of the parser's unknown-option refusal. --reload-on-change and the control
    // options are declared only for serve.
    if (forServe) {
        parser.option("--serial", "PATH",
                      "the serial device that stands in for the device's serial line (default: the port of "
                      "setting CommPort, /dev/ttyS0 to /dev/ttyS3)",
                      cli::intoNonEmpty(options.serialPath, "a device path"));
    } else {
        parser.option("--serial", "PATH", "", [](const std::string&, const std::string&) {
            return std::optional<std::string>(
                "the window chooses its serial port in the Comm menu; --serial is for 'brindlecorpc serve'");
        });
    }
    parser
        .option("--page-headers", "auto|on|off",
                "whether pages get a minimal HTTP header in front (default: setting PageHeaders, else auto: "
                "on any port but 80)",
                [&options](const std::string& name, const std::string& value) -> std::optional<std::string> {
                    const auto mode = headerMode(value);
                    if (!mode) return cli::needs(name, "auto, on or off", value);
                    options.pageHeaders = *mode;
                    return std::nullopt;
                })
        .option("--idle-timeout", "SECONDS",
                "close a connection that has sent no complete request by then (default " +
                    std::to_string(defaults.idleTimeoutMs / 1000) + ")",
                intoNumber(options.idleTimeoutMs, 1, 86400, 1000, "a number of seconds 1-86400"))
        .option("--erase-delay", "MS",
                "how long an erase waits before it is answered (default " +
                    std::to_string(defaults.eraseDelayMs) + "; 0 answers at once)",
                intoNumber(options.eraseDelayMs, 0, 60000, 1, "a number of milliseconds 0-60000"))
        .option(
            "--symbols", "FILE",
            "name the objects from this symbol file (tamarquill make --symbols; default: IMAGE.symbols.json "
            "beside the image, when there is one)",
            cli::intoNonEmpty(options.symbolsPath, "a file name"))
        .flag("--require-passwords",
              "serve the files of password-protected folders only to the image's credentials (default: "
              "setting RequirePasswords, else off)",
              options.requirePasswords);
    if (forServe) {
        parser.flag("--reload-on-change", "reload the image whenever its file is replaced or rewritten",
                    options.reloadOnChange);
        declareControlOptions(parser, options);
    }
    // loadSettings runs now, before any argument is interpreted, so the settings land in options
    // first and the command line overrides them. Its refusal is computed once here and handed back
    // by the check.
    parser.check([refusal = loadSettings(settings, options)] { return refusal; });
}

// Nothing is reported when protection is already on, or when the settings cannot be hiding the
// key; otherwise the refusal names the key and the settings file.
std::optional<std::string> unsureProtection(const SettingsStore& settings, const ServeOptions& options) {
    const std::string_view key = brindlecor::settings::kRequirePasswords.name;
    if (options.requirePasswords || !settings.mayHide(key)) return std::nullopt;
    return std::string(key) + " cannot be read from " + settings.path();
}

// The parser holds references into options, so options must outlive it; fileCommand takes the
// single image file into options.imagePath.
cli::OptionParser serveCommandLine(const SettingsStore& settings, ServeOptions& options) {
    cli::OptionParser parser = cli::fileCommand(
        "brindlecorpc", "serve",
        "Serves IMAGE.kvb as the device does until SIGINT (Ctrl+C) or SIGTERM: over HTTP, over UDP and "
        "on a serial port. It prints the address to open, then one line per visit.",
        "IMAGE.kvb", "image file", options.imagePath);
    parser.closing("Exit status: 0 after a clean stop, 1 on an error, 2 on a usage error.");
    declareServeOptions(parser, settings, options, true);
    return parser;
}

}  // namespace brindlecor::server
