/*
 * Tests the export from three sides. expandFormat is run against a fixed record, a full make
 * through Session has its $export directives write a real file, and exportObjects is called
 * directly over a table of template, header, footer and target cases. Files live in a ScratchDir,
 * and errors are read back from the RecordingView as "source|message" strings.
 */
#include "builder/definitions/object_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builder/definitions/definitions_testing.h"
#include "builder/log/testing_view.h"
#include "common/format/name_hash.h"

namespace brindlecor::builder {
namespace {

using definitions_testing::Session;
using testing::RecordingView;
using testing::ScratchDir;
using Strings = std::vector<std::string>;

// Every field gives a known placeholder text: type code 1 reads Byte, direction 2 reads output,
// the nonzero secured flag reads secured, and the uint8_t default 5 reads 5.
ObjectRecord led(int32_t address) {
    ObjectRecord record;
    record.name = "led";
    record.typeCode = 1;
    record.size = 1;
    record.address = address;
    record.initial = uint8_t{5};
    record.direction = 2;
    record.secured = 255;
    record.hash = calcHASH("led");
    return record;
}

// 4660 is 1234h, which is at or above 1000h, so hex4 gives five digits with a leading 0; 32 gives
// 0020. ^NAME^ and ^Address^ show that the word is matched in any case.
TEST(ObjectExport, Placeholders) {
    struct Case {
        std::string format;
        int32_t address;
        std::string expected;
    } cases[] = {
        {"#define ^name^ 0x^address^\r\n", 32, "#define led 0x0020\r\n"},
        {"#define ^name^ 0x^address^\r\n", 4660, "#define led 0x01234\r\n"},
        {"^NAME^=^Address^", 32, "led=0020"},
        {"^type^ ^size^ ^default^ ^direction^ ^secure^", 0, "Byte 1 5 output secured"},
        {"^hash^", 0, std::to_string(calcHASH("led"))},
        {"a^^b^^", 0, "a^b^"},
        {"^width:8^", 0, "width:8"},
        {"^unknown^|", 0, "unknown |"},  // an unknown word keeps its (space) modifier
        {"^name:x^", 0, "led"},          // after a known word the modifier and argument are ignored
        {"^name,x", 0, "led,x"},         // the character that broke the placeholder is written as text
        {"end^", 0, "end "},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        expandFormat(c.format, led(c.address), out);
        EXPECT_EQ(out, c.expected) << c.format;
    }
}

TEST(ObjectExport, ExportFromDefinitionsReplacesTheFileAndClearsTheNames) {
    ScratchDir dir;
    dir.write("fmt.txt", "^name^,^type^,^size^,^default^,^direction^,^secure^,^address^\r\n");
    dir.write("head.txt", "HEAD\r\n");
    dir.write("foot.txt", "FOOT\r\n");
    // Longer than the new export, so any leftover tail would show in the comparison.
    dir.write("out.txt", "an older and much longer export that must not survive in any part\r\n");
    // Addresses follow the declarations. led takes 0, the bit flag 1, and msg 2, with six bytes
    // for the text $none$. org moves big to 1234h, and its two bytes put s at 1236h. port, an equ,
    // shows 0FF80h with size 0. $secure and $inputonly come just before s, so only s reads input
    // and secured.
    Session s;
    s.make(dir.write("main.kvd",
                     "$exportformatfile fmt.txt\r\n$exportfile out.txt\r\n$exportheaderfile head.txt\r\n"
                     "$exportfooterfile foot.txt\r\n"
                     "led db 5\r\nflag dbit 1\r\nport equ 0FF80h\r\nmsg db \"$none$\"\r\norg 1234h\r\n"
                     "big dw -1\r\n$secure on\r\n$inputonly\r\ns ds 3\r\n"
                     "$export\r\n$export\r\n"));
    EXPECT_EQ(dir.read("out.txt"),
              "HEAD\r\n"
              "led,Byte,1,5,bidirectional,,0000\r\n"
              "flag,Bit,1,1,bidirectional,,0001\r\n"
              "port,Long,0,,bidirectional,,0FF80\r\n"
              "msg,String,6,,bidirectional,,0002\r\n"
              "big,Integer,2,-1,bidirectional,,01234\r\n"
              "s,String,3,,input,secured,01236\r\n"
              "FOOT\r\n");
    // The second $export has no names left.
    EXPECT_EQ(s.view.errors, Strings{"$Export|No File Given for Export Definitions"});
    EXPECT_NE(s.view.log.find("Exporting Variables to File: " + dir.file("out.txt") + "\r\n"),
              std::string::npos);
    // The second $export logs an empty export name, because the first one cleared the names.
    EXPECT_NE(s.view.log.find("Exporting Variables to File: \r\n"), std::string::npos);
    // Every export name is empty after the first $export, which is why the second fails at the
    // format-file check.
    EXPECT_EQ(s.settings.formatFile, "");
    EXPECT_EQ(s.settings.exportFile, "");
    EXPECT_EQ(s.settings.exportHeaderFile, "");
    EXPECT_EQ(s.settings.exportFooterFile, "");
}

// A header or footer that is not there is left out without a word; one that is there but no regular file is
// refused at once, and left out.
TEST(ObjectExport, MissingPartsAndFailures) {
    const testing::HangGuard guard;
    ScratchDir dir;
    dir.write("fmt.txt", "^name^\r\n");
    dir.write("empty.txt", "");
    dir.write("foot.txt", "FOOT");
    ::mkfifo(dir.file("fifo").c_str(), 0600);
    std::filesystem::create_directories(dir.file("folder"));
    const std::vector<ObjectRecord> none;
    const std::vector<ObjectRecord> one{led(0)};
    // Empty format text with one object adds nothing between header and footer, and one file may
    // serve as both. A FIFO as format file shows only Not Found among the errors, since
    // log.explain text is not recorded as an error.
    struct Case {
        std::string format, header, footer, exportFile;
        const std::vector<ObjectRecord>* objects;
        Strings errors;
        std::string written;  // "" when nothing may be written
    } cases[] = {
        {dir.file("fmt.txt"),
         dir.file("missing.txt"),
         dir.file("foot.txt"),
         dir.file("a.txt"),
         &none,
         {},
         "FOOT"},
        {dir.file("empty.txt"),
         dir.file("foot.txt"),
         dir.file("foot.txt"),
         dir.file("a.txt"),
         &one,
         {},
         "FOOTFOOT"},
        {dir.file("fmt.txt"), "", "", dir.file("a.txt"), &one, {}, "led\r\n"},
        {dir.file("fmt.txt"),
         dir.file("fifo"),
         dir.file("folder"),
         dir.file("a.txt"),
         &one,
         {"$Export|Cannot read " + dir.file("fifo") + ": a FIFO, not a regular file",
          "$Export|Cannot read " + dir.file("folder") + ": a folder, not a regular file"},
         "led\r\n"},
        {dir.file("fifo"),
         "",
         "",
         dir.file("a.txt"),
         &one,
         {"$Export|File " + dir.file("fifo") + " Not Found"},
         ""},
        {"", "", "", dir.file("a.txt"), &one, {"$Export|No File Given for Export Definitions"}, ""},
        {dir.file("fmt.txt"), "", "", "", &one, {"$Export|No $ExportFile filename, Can not Export"}, ""},
        {dir.file("gone.txt"),
         "",
         "",
         dir.file("a.txt"),
         &one,
         {"$Export|File " + dir.file("gone.txt") + " Not Found"},
         ""},
        {dir.file("fmt.txt"),
         "",
         "",
         dir.file("no/such/folder.txt"),
         &one,
         {"$Export|Can not write File " + dir.file("no/such/folder.txt")},
         ""},
    };
    // Each case starts with no a.txt, so a case that must write nothing is checked by the file's
    // absence.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format + " -> " + c.exportFile);
        std::filesystem::remove(dir.file("a.txt"));
        RecordingView view;
        BuildLog log(view);
        BuildSettings settings;
        settings.formatFile = c.format;
        settings.exportHeaderFile = c.header;
        settings.exportFooterFile = c.footer;
        settings.exportFile = c.exportFile;
        // No MakeFiles is passed, so writeOutputs never holds the write back here.
        exportObjects(settings, *c.objects, log);
        EXPECT_EQ(view.errors, c.errors);
        if (c.written.empty()) {
            EXPECT_FALSE(std::filesystem::exists(dir.file("a.txt")));
        } else {
            EXPECT_EQ(dir.read("a.txt"), c.written);
        }
    }
}

}  // namespace
}  // namespace brindlecor::builder
