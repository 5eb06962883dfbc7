// The options of `brindlecorpc serve`: the image, the ports and addresses of the emulated device's services,
// the serial port and the page headers; read from the command line over defaults from the settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/format/download_protocol.h"
#include "common/settings/settings_keys.h"
#include "common/settings/settings_store.h"
#include "server/emulation/udp_services.h"

namespace brindlecor::cli {
class OptionParser;
}

namespace brindlecor::server {

// Whether pages, form handlers and object values get a status line and a Content-Type in front.
enum class PageHeaderMode { Auto, On, Off };

struct ServeOptions {
    std::string imagePath;
    uint16_t httpPort = 80;
    bool httpPortGiven = false;  // asked for on the command line or in the settings, not the default
    std::string bindAddress;     // empty: every IPv4 interface
    uint16_t downloadPort = download::kDownloadPort;
    uint16_t namePort = download::kNameQueryPort;
    uint16_t ramPort = download::kRamWritePort;
    uint16_t datagramPort = download::kOutgoingDatagramPort;
    std::string serialPath;  // empty: the port the settings name
    PageHeaderMode pageHeaders = PageHeaderMode::Auto;
    int idleTimeoutMs = 10000;            // a connection without a request line is closed after this
    bool requirePasswords = false;        // files of password-marked folders only to the image's credentials
    int eraseDelayMs = kEraseWaitMs;      // how long an erase holds its reply back; 0 answers at once
    bool reloadOnChange = false;          // reload the image whenever its file is replaced or rewritten
    std::string symbolsPath;              // names for the image's objects; empty: the symbol file beside it
    std::optional<uint16_t> controlPort;  // the control interface's port; none: no control interface
    std::string controlBind = "127.0.0.1";  // where it listens
    bool controlBindGiven = false;
    std::string controlToken;  // what its requests carry as "Authorization: Bearer TOKEN"; "" for none
    bool liveReload = false;   // HTML answers get a script that reloads the page after the image is reloaded

    // Whether the control interface is asked for, by its port or by live reload.
    bool controlWanted() const { return controlPort.has_value() || liveReload; }

    // Auto means on, except on the device's own port 80 where browsers are known to cope with bare pages.
    bool pageHeadersOn() const { return pageHeadersOnPort(httpPort); }
    bool pageHeadersOnPort(uint16_t port) const {
        return pageHeaders == PageHeaderMode::On || (pageHeaders == PageHeaderMode::Auto && port != 80);
    }
};

// Settings that give the defaults.
constexpr std::string_view kHttpPortKey = brindlecor::settings::kHttpPort.name;
constexpr std::string_view kPageHeadersKey = brindlecor::settings::kPageHeaders.name;

// Declares the options of `brindlecorpc serve` on parser, over the defaults of the settings; a setting that
// cannot be read is refused as a usage error. The window takes the same options but --serial and
// --reload-on-change (forServe false): it chooses its serial port in the Comm menu and reloads on request.
void declareServeOptions(cli::OptionParser& parser, const SettingsStore& settings, ServeOptions& options,
                         bool forServe);

// When protection is off although the settings file may ask for it in what could not be read of it (a line
// that cannot be read, or the whole file): "RequirePasswords cannot be read from PATH". Serving then stays
// protected or does not start.
std::optional<std::string> unsureProtection(const SettingsStore& settings, const ServeOptions& options);

// The command line of `brindlecorpc serve IMAGE.kvb [OPTIONS]`, filling options.
cli::OptionParser serveCommandLine(const SettingsStore& settings, ServeOptions& options);

}  // namespace brindlecor::server
