#!/usr/bin/env bash
# Keeps the rooms of docs/architecture.md: prints FILE:LINE: RULE for every include that breaks them (and
# FOLDER/: RULE for a room that has grown too big) and exits 1 when there is one, 0 when there is none.
# Usage: include_rules.sh [SOURCE_DIR]   (the checkout by default)
#
# Every folder that holds C++ sources is a room of the table below; a folder that is not in it has no place
# yet and is reported until it has one, here and in docs/architecture.md.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# folder | part | layer | may use (third-party headers besides the standard library and the system's)
#   part:  a line of rooms (common, builder, server: a room includes its own and the rooms before it only),
#          or a room on its own
#   layer: shared (what both programs share), core (a program's rules, no Qt), shell (the command lines
#          and the sessions behind the windows), window (Qt Widgets), tool (tests, fuzz targets, benchmarks)
rooms='
common/text            | common        | shared | -
common/system          | common        | shared | -
common/format          | common        | shared | -
common/settings        | common        | shared | -
common/session         | common        | shared | -
symbol_file            | symbol_file   | shared | -
symbol_file/json       | symbol_json   | shared | json
option_parser          | option_parser | shared | cli11
widgets                | widgets       | window | qt
builder/log            | builder       | core   | -
builder/files          | builder       | core   | -
builder/definitions    | builder       | core   | -
builder/http_files     | builder       | core   | zopfli zlib
builder/site           | builder       | core   | -
builder/image          | builder       | core   | -
builder/download       | builder       | core   | -
builder/system         | builder       | shell  | -
builder/console        | builder       | shell  | -
builder/command_line   | builder       | shell  | json
builder/session        | builder       | shell  | -
builder/window         | builder       | window | qt
server/emulation       | server        | core   | -
server/connections     | server        | shell  | -
server/bench           | server        | shell  | qt
server/control         | server        | shell  | qt json
server/runtime         | server        | shell  | qt
server/ports           | server        | shell  | qt zlib
server/command_line    | server        | shell  | qt
server/session         | server        | shell  | qt
server/window          | server        | window | qt
tests                  | tests         | tool   | *
tests/support          | tests         | tool   | *
fuzz                   | fuzz          | tool   | *
benchmarks             | benchmarks    | tool   | *
'
# A room holds at most this many sources that are not tests, fixtures or fakes; past it, split it into rooms
# of one job each.
max_sources=30

# Every C++ source of the tree but the build folders, hidden folders and the examples (projects of users).
mapfile -t files < <(find . \( -path './.*' -o -path ./build -o -path './build-*' -o -path ./examples \) -prune \
    -o -type f \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||' | LC_ALL=C sort)
[ "${#files[@]}" -gt 0 ] || { echo "include_rules.sh: no sources below $(pwd)" >&2; exit 2; }

FOLDERS=$(printf '%s\n' "${files[@]}" | sed -n 's|/[^/]*$||p' | LC_ALL=C sort -u) ROOMS="$rooms" \
    MAX_SOURCES=$max_sources awk '
function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
function folderOf(path) { return sub(/\/[^\/]*$/, "", path) ? path : "" }
function topOf(path) { sub(/\/.*/, "", path); return path }
function isTest(path,    base) {
    base = path
    sub(/.*\//, "", base)
    return base ~ /(_test\.cpp|_fixture\.h|_testing\.h)$/ || base ~ /^(fake|testing)_[a-z0-9_]*\.h$/
}
function report(rule) {
    printf "%s:%d: %s: #include %s\n", FILENAME, FNR, rule, target
    failed = 1
}
function lineOf(part,    i, text) {
    text = ""
    for (i = 1; i <= count[part]; i++) text = text (i > 1 ? ", " : "") order[part, i]
    return text
}
# Which third-party library an angle-bracket header belongs to, or "" for the standard library and the system.
function library(name) {
    if (name ~ /^nlohmann\//) return "json"
    if (name ~ /^CLI\//) return "cli11"
    if (name ~ /^zopfli\//) return "zopfli"
    if (name ~ /^(zlib|zconf)\.h$/) return "zlib"
    if (name ~ /^(Q[A-Z][A-Za-z]*|Qt[A-Za-z]*\/.*|q[a-z]+\.h)$/) return "qt"
    if (name ~ /^(gtest|gmock)\//) return "gtest"
    if (name ~ /^benchmark\//) return "benchmark"
    return ""
}
# Why room from may not include a header of room to, or "" when it may.
function refusal(from, to, test) {
    if (from == to) return ""
    if (layer[to] == "tool")
        return (layer[from] == "tool" || test) ? "" : "product code includes no test, fuzz or benchmark header"
    if (layer[from] == "tool") return ""
    if (part[from] == part[to] && (part[from] in count)) {
        if (rank[to] > rank[from] && !test)
            return from "/ includes the higher " to "/ (the line: " lineOf(part[from]) ")"
        return ""
    }
    if (part[from] == "common") return "common/ includes only common/"
    if (part[from] == "widgets" && (part[to] == "builder" || part[to] == "server"))
        return "widgets/ serves both windows and includes no program header"
    if (part[to] == "widgets" && layer[from] != "window") return "widgets/ serves the windows only"
    if ((part[from] == "builder" && part[to] == "server") || (part[from] == "server" && part[to] == "builder"))
        return "the builder and the server share only the rooms outside both"
    if (layer[from] == "shared" && layer[to] != "shared")
        return from "/ is shared by both programs and includes no program header"
    if (layer[from] == "shared" && part[to] != "common" && !(part[from] == "symbol_json" && part[to] == "symbol_file"))
        return from "/ includes only common/" (part[from] == "symbol_json" ? " and symbol_file/" : "")
    # What is left: a room of a program including a shared one. The core takes neither JSON nor the option parser.
    if (layer[from] == "core" && (part[to] == "symbol_json" || part[to] == "option_parser"))
        return "the core includes no JSON and no option parser: " to "/ serves the shells and windows"
    return ""
}
BEGIN {
    n = split(ENVIRON["ROOMS"], rows, "\n")
    for (i = 1; i <= n; i++) {
        if (split(rows[i], cell, "|") != 4) continue
        room = trim(cell[1])
        known[room] = 1
        top[topOf(room)] = 1
        part[room] = trim(cell[2])
        layer[room] = trim(cell[3])
        uses[room] = " " trim(cell[4]) " "
        if (part[room] == "common" || part[room] == "builder" || part[room] == "server") {
            rank[room] = ++count[part[room]]
            order[part[room], count[part[room]]] = substr(room, index(room, "/") + 1)
        }
    }
    # The top folders of the tree, so that a header of a folder that has no room yet is still known as ours.
    n = split(ENVIRON["FOLDERS"], rows, "\n")
    for (i = 1; i <= n; i++) top[topOf(rows[i])] = 1
    names["json"] = "nlohmann-json"; names["cli11"] = "CLI11"; names["zopfli"] = "zopfli"; names["zlib"] = "zlib"
    names["qt"] = "Qt"; names["gtest"] = "GoogleTest"; names["benchmark"] = "Google Benchmark"
}
FNR == 1 {
    room = folderOf(FILENAME)
    test = isTest(FILENAME)
    placed = room in known
    if (!placed) {
        target = "(any)"
        printf "%s:1: %s/ has no place in the rooms of docs/architecture.md\n", FILENAME, room
        failed = 1
    } else if (!test && layer[room] != "tool" && ++sources[room] == ENVIRON["MAX_SOURCES"] + 1) {
        big[room] = 1
    }
}
!placed || !/^[ \t]*#[ \t]*include[ \t]*[<"]/ { next }
{
    target = $0
    sub(/^[ \t]*#[ \t]*include[ \t]*/, "", target)
    match(target, /^[<"][^>"]*[>"]/)
    target = substr(target, RSTART, RLENGTH)
    quoted = substr(target, 1, 1) == "\""
    name = substr(target, 2, length(target) - 2)

    if (!quoted) {
        if (topOf(name) in top && index(name, "/")) {
            report("a header of this tree goes in quotes, named from the root")
            next
        }
        lib = library(name)
        if (lib == "gtest" && (test || layer[room] == "tool")) next
        if (lib != "" && uses[room] !~ (" " lib " ") && uses[room] !~ / \* /)
            report(room "/ may not use " names[lib])
        next
    }
    if (name ~ /\.moc$/) next  # what Qt'"'"'s moc makes of a test, in the build folder
    if (name ~ /(^|\/)\.\.?\// || index(name, "/") == 0) {
        report("a relative include: name the header from the root of the tree")
        next
    }
    if (!(topOf(name) in top)) {
        report("a header from outside the tree goes in angle brackets")
        next
    }
    to = folderOf(name)
    if (!(to in known)) {
        report(to "/ has no place in the rooms of docs/architecture.md")
        next
    }
    why = refusal(room, to, test)
    if (why != "") report(why)
}
END {
    for (room in big) {
        printf "%s/: more than %d sources that are not tests: split it into rooms of one job each\n", room,
            ENVIRON["MAX_SOURCES"]
        failed = 1
    }
    exit failed
}
' "${files[@]}"
