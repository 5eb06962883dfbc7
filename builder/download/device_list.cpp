/*
 * Reads a CSV list of devices for download: an optional UTF-8 byte order mark, a header line
 * naming the columns, then one device per record. splitRecords turns the text into records that
 * remember their starting line. readHeader maps each header name to the address, port or password
 * column or to an override kind. readDevice converts each cell to Windows-1252 and checks it by
 * its column. The first problem stops reading and is reported with its line, and no device is
 * returned with it.
 */
#include "builder/download/device_list.h"

#include <algorithm>
#include <array>

#include "builder/download/download_target.h"
#include "common/text/echo_text.h"
#include "common/text/text.h"

namespace brindlecor::builder {

namespace {

// line is where the record starts, which is the line an error about it names.
struct Record {
    int line = 0;
    std::vector<std::string> fields;
};

struct Failure {
    int line = 0;
    std::string text;
};

// Splits RFC 4180 records: "," between fields, CR LF (or a lone LF or CR) between records, a field in
// double quotes may hold any of them and writes a quote as two. Empty lines are skipped.
bool splitRecords(std::string_view text, std::vector<Record>& records, Failure& error) {
    // Lines are counted from 1.
    size_t at = 0;
    int line = 1;
    auto lineEnd = [&](size_t i) {
        return text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'));
    };
    while (at < text.size()) {
        // Line ends between records are skipped here, so empty lines yield no record but are still
        // counted.
        if (text[at] == '\r' || text[at] == '\n') {
            if (lineEnd(at)) ++line;
            ++at;
            continue;
        }
        Record record{line, {}};
        std::string field;
        bool done = false;
        while (!done) {
            if (at < text.size() && text[at] == '"') {
                // Remembered so that a quote left open reports the line it opened on rather than
                // the end of the text.
                const int opened = line;
                ++at;
                for (;;) {
                    if (at >= text.size()) {
                        error = {opened, "a quoted field has no closing quote"};
                        return false;
                    }
                    if (text[at] == '"') {
                        // Two quotes inside a quoted field stand for one quote character.
                        if (at + 1 < text.size() && text[at + 1] == '"') {
                            field += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        break;
                    }
                    // A line end inside quotes belongs to the field and still advances the line
                    // count.
                    if (lineEnd(at)) ++line;
                    field += text[at++];
                }
                // After the closing quote only a comma, a line end or the end of the text may
                // follow.
                if (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
                    error = {line, "text after a quoted field"};
                    return false;
                }
            } else {
                // An unquoted field runs to the next comma or line end; a quote in it is refused
                // rather than taken literally.
                while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
                    if (text[at] == '"') {
                        error = {line, "a quote inside a field that does not start with one"};
                        return false;
                    }
                    field += text[at++];
                }
            }
            record.fields.push_back(std::move(field));
            // A moved-from string has no guaranteed contents, so it is cleared before collecting
            // the next field.
            field.clear();
            // A comma at the very end still opens a field, which comes out empty: "a," gives "a"
            // and "".
            if (at < text.size() && text[at] == ',') {
                ++at;
            } else {
                done = true;
            }
        }
        records.push_back(std::move(record));
    }
    return true;
}

// Position k is the column name of the OverrideKind with value k.
constexpr std::array<std::string_view, kOverrideCount> kOverrideColumns = {
    "ip", "device_name", "p1", "dhcp", "access_password", "master_password",
};

// What a column of the header is: an override's kind (0 and up), or one of these.
enum : int { kAddress = -1, kPort = -2, kPassword = -3, kUnused = -4 };

// Called only with columns that readHeader accepted, so kUnused never reaches here.
std::string_view columnName(int column) {
    return column >= 0          ? kOverrideColumns[column]
           : column == kAddress ? kAddressColumn
           : column == kPort    ? kPortColumn
                                : kPasswordColumn;
}

// The columns the header names, each once, the address among them.
bool readHeader(const Record& header, std::vector<int>& columns, Failure& error) {
    for (const std::string& raw : header.fields) {
        // Header names are matched after trimming and in any case: " IP " is the ip column.
        const std::string name = lowerCase(trimSpaces(raw));
        int column = name == kAddressColumn    ? kAddress
                     : name == kPortColumn     ? kPort
                     : name == kPasswordColumn ? kPassword
                                               : kUnused;
        for (int k = 0; k < kOverrideCount; ++k)
            if (name == kOverrideColumns[k]) column = k;
        if (column == kUnused) {
            // The unknown name is quoted as written; a duplicate is reported by its normalized
            // name.
            error = {header.line, "unknown column \"" + raw + "\""};
            return false;
        }
        // Repeating a column, in any spelling, is refused, so every column appears at most once.
        if (std::find(columns.begin(), columns.end(), column) != columns.end()) {
            error = {header.line, "the column \"" + name + "\" is named twice"};
            return false;
        }
        columns.push_back(column);
    }
    if (std::find(columns.begin(), columns.end(), kAddress) == columns.end()) {
        error = {header.line, "no \"address\" column"};
        return false;
    }
    return true;
}

// One device from its record; false with the reason when a cell cannot be used.
bool readDevice(const Record& record, const std::vector<int>& columns, ListedDevice& device, Failure& error) {
    auto fail = [&](const std::string& text) {
        error = {record.line, text};
        return false;
    };
    // Every record must have exactly as many fields as the header.
    if (record.fields.size() != columns.size())
        return fail(std::to_string(record.fields.size()) + " fields where the header names " +
                    std::to_string(columns.size()));
    device.line = record.line;
    for (size_t c = 0; c < columns.size(); ++c) {
        // Each cell is converted before any check, so an override is checked in the encoding the
        // device will hold.
        const auto cell = windows1252FromTypedUtf8(record.fields[c]);
        const std::string_view name = columnName(columns[c]);
        if (!cell) return fail(std::string(name) + ": not UTF-8, or a character the device cannot hold");
        if (columns[c] == kAddress) {
            device.address = trimSpaces(*cell);
        } else if (columns[c] == kPort) {
            const std::string port = trimSpaces(*cell);
            // An empty port cell leaves the port unset; otherwise parsePort's result is stored and
            // refused when it holds nothing.
            if (!port.empty() && !(device.port = parsePort(port)))
                return fail("port \"" + port + "\": not a port number 1-65535");
        } else if (columns[c] == kPassword) {
            // An empty password cell leaves the password unset.
            if (!cell->empty()) device.password = *cell;
        } else if (!cell->empty()) {
            std::string reason;
            // Checked with the same rules a download applies, but stored as the converted text;
            // encoding happens when the download runs.
            if (!applicableOverride(static_cast<OverrideKind>(columns[c]), *cell, reason))
                return fail(std::string(name) + " \"" + controlsSpelledOut(*cell) + "\": " + reason);
            device.overrides[columns[c]] = *cell;
        }
    }
    // Checked after all cells, since the address column may come anywhere in the header.
    if (device.address.empty()) return fail("no address");
    return true;
}

}  // namespace

DeviceList readDeviceList(std::string_view csv) {
    DeviceList list;
    // Returns the list with only the error set, keeping the devices empty.
    auto fail = [&list](const Failure& failure) {
        list.errorLine = failure.line;
        list.error = failure.text;
        return list;
    };
    // Only a byte order mark at the very start is removed.
    if (csv.substr(0, 3) == "\xEF\xBB\xBF") csv.remove_prefix(3);  // the byte order mark of some editors
    std::vector<Record> records;
    Failure error;
    if (!splitRecords(csv, records, error)) return fail(error);
    if (records.empty()) return fail({0, "no header line naming the columns"});
    std::vector<int> columns;
    if (!readHeader(records[0], columns, error)) return fail(error);
    // A header with no device record after it is an error, not an empty list.
    if (records.size() == 1) return fail({0, "no device after the header line"});
    std::vector<ListedDevice> devices;
    for (size_t r = 1; r < records.size(); ++r) {
        ListedDevice device;
        if (!readDevice(records[r], columns, device, error)) return fail(error);
        devices.push_back(std::move(device));
    }
    // Devices are stored only after every record has been read, so a failed read carries none.
    list.devices = std::move(devices);
    return list;
}

}  // namespace brindlecor::builder
