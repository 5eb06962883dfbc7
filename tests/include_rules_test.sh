#!/usr/bin/env bash
# The include check on a small tree: first with includes that keep every rule (it must pass in silence),
# then with one more file or line that breaks each rule once (it must name exactly those, with file and
# line, and fail).
set -euo pipefail
check=$(dirname "$0")/include_rules.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

put() {  # put FILE LINE...: appends the lines to FILE
    mkdir -p "$work/$(dirname "$1")"
    local file=$1
    shift
    printf '%s\n' "$@" >>"$work/$file"
}

# What the rules allow: each room its own and lower rooms of its line, the rooms it shares, and the
# third-party headers it may use; tests their fixtures and the rooms above their own; the windows' moc files.
put common/text/text.h '#include <string>' '#include <sys/stat.h>'
put common/settings/store.cpp '#include "common/settings/store.h"' '#include "common/text/text.h"'
put symbol_file/table.h '#include "common/text/text.h"'
put symbol_file/json/reader.cpp '#include <nlohmann/json.hpp>' '#include "symbol_file/table.h"' \
    '#include "symbol_file/json/reader.h"'
put option_parser/parser.cpp '#include <CLI/CLI.hpp>' '#include "common/text/text.h"'
put widgets/menu.h '#include <QMenu>' '#include "common/text/text.h"'
put builder/files/files_test.cpp '#include <gtest/gtest.h>' '#include "builder/image/make_fixture.h"' \
    '#include "tests/support/program.h"'
put builder/image/make_fixture.h '#include "builder/site/walk.h"'
put builder/http_files/gzip.cpp '#include <zlib.h>' '#include <zopfli/zopfli.h>'
put builder/command_line/make.cpp '#include <nlohmann/json.hpp>' '#include "builder/image/maker.h"' \
    '#include "option_parser/parser.h"' '#include "symbol_file/json/reader.h"'
put builder/window/window.cpp '#include <QWidget>' '#include "builder/session/session.h"' '#include "widgets/menu.h"'
put server/ports/http.cpp '#include <QTcpServer>' '#include <zlib.h>' '#include "server/bench/bench.h"'
put server/control/api.cpp '#include <nlohmann/json.hpp>' '#include "server/connections/pool.h"'
put server/window/window_test.cpp '#include <QTest>' '#include "window_test.moc"'
put tests/support/program.cpp '#include <QProcess>' '#include "server/window/window.h"'
put fuzz/image_fuzz.cpp '#include "server/emulation/image_fixture.h"'
put benchmarks/make_bench.cpp '#include <benchmark/benchmark.h>' '#include "builder/command_line/make.h"'
for i in $(seq 1 29); do put server/control/part$i.h '#pragma once'; done
for i in $(seq 1 5); do put server/control/part${i}_test.cpp '#include "server/control/part1.h"'; done

status=0
found=$("$check" "$work") || status=$?
[ "$status" -eq 0 ] && [ -z "$found" ] || { echo "$found" >&2; echo "FAILED: the kept rules were reported" >&2; exit 1; }

# Each rule broken once.
put apps/main.cpp '#include "builder/command_line/make.h"'                    # a folder with no room
put server/emulation/render.cpp '#include "server/extra/thing.h"'              # a header of a folder with no room
put builder/definitions/compiler.cpp '#include "builder/image/maker.h"'        # a higher room of the line
put common/text/text.h '#include "common/settings/store.h"'                    # ... of common's line
put common/format/layout.h '#include "symbol_file/table.h"'                    # common/ beyond common/
put symbol_file/table.h '#include "symbol_file/json/reader.h"'                 # the table over its JSON
put option_parser/parser.cpp '#include "builder/command_line/make.h"'          # a shared room over a program
put widgets/menu.h '#include "server/session/session.h"'                       # the windows' room over a program
put builder/session/session.cpp '#include "widgets/menu.h"'                    # a shell over the windows' room
put builder/log/log.cpp '#include "server/emulation/device.h"'                 # the builder over the server
put server/emulation/device.cpp '#include "option_parser/parser.h"'            # the core over the option parser
put builder/site/walk.cpp '#include "symbol_file/json/reader.h"'               # the core over JSON
put builder/command_line/size.cpp '#include "tests/support/program.h"'         # product code over a test
put server/emulation/render.cpp '#include <QString>'                           # Qt in the core
put builder/command_line/size.cpp '#include <QCoreApplication>'                # Qt in the builder's command line
put common/text/text.h ' #  include <QtCore/QObject> // why'                   # Qt in common/, spelt oddly
put builder/image/maker.cpp '#include <nlohmann/json.hpp>'                     # JSON in the core
put symbol_file/table.cpp '#include <nlohmann/json.hpp>'                       # JSON in the symbol table
put server/command_line/serve.cpp '#include <CLI/CLI.hpp>'                     # CLI11 beside the option parser
put builder/image/maker.cpp '#include <zopfli/zopfli.h>'                       # zopfli beside the gzip room
put common/format/layout.h '#include <zlib.h>'                                 # zlib in common/
put builder/log/log.cpp '#include <gtest/gtest.h>'                             # GoogleTest in product code
put server/bench/bench.cpp '#include <server/emulation/device.h>'              # our header in angle brackets
put server/bench/bench.cpp '#include "../emulation/device.h"'                  # relative to the file
put server/bench/bench.cpp '#include "bench.h"'                                # ... to its folder
put server/bench/bench.cpp '#include "nlohmann/json.hpp"'                      # theirs in quotes
put server/control/part30.h '#pragma once'                                     # a room of 31 sources

expected='apps/main.cpp:1: apps/ has no place in the rooms of docs/architecture.md
builder/command_line/size.cpp:1: product code includes no test, fuzz or benchmark header: #include "tests/support/program.h"
builder/command_line/size.cpp:2: builder/command_line/ may not use Qt: #include <QCoreApplication>
builder/definitions/compiler.cpp:1: builder/definitions/ includes the higher builder/image/ (the line: log, files, definitions, http_files, site, image, download, system, console, command_line, session, window): #include "builder/image/maker.h"
builder/image/maker.cpp:1: builder/image/ may not use nlohmann-json: #include <nlohmann/json.hpp>
builder/image/maker.cpp:2: builder/image/ may not use zopfli: #include <zopfli/zopfli.h>
builder/log/log.cpp:1: the builder and the server share only the rooms outside both: #include "server/emulation/device.h"
builder/log/log.cpp:2: builder/log/ may not use GoogleTest: #include <gtest/gtest.h>
builder/session/session.cpp:1: widgets/ serves the windows only: #include "widgets/menu.h"
builder/site/walk.cpp:1: the core includes no JSON and no option parser: symbol_file/json/ serves the shells and windows: #include "symbol_file/json/reader.h"
common/format/layout.h:1: common/ includes only common/: #include "symbol_file/table.h"
common/format/layout.h:2: common/format/ may not use zlib: #include <zlib.h>
common/text/text.h:3: common/text/ includes the higher common/settings/ (the line: text, system, format, settings, session): #include "common/settings/store.h"
common/text/text.h:4: common/text/ may not use Qt: #include <QtCore/QObject>
option_parser/parser.cpp:3: option_parser/ is shared by both programs and includes no program header: #include "builder/command_line/make.h"
server/bench/bench.cpp:1: a header of this tree goes in quotes, named from the root: #include <server/emulation/device.h>
server/bench/bench.cpp:2: a relative include: name the header from the root of the tree: #include "../emulation/device.h"
server/bench/bench.cpp:3: a relative include: name the header from the root of the tree: #include "bench.h"
server/bench/bench.cpp:4: a header from outside the tree goes in angle brackets: #include "nlohmann/json.hpp"
server/command_line/serve.cpp:1: server/command_line/ may not use CLI11: #include <CLI/CLI.hpp>
server/emulation/device.cpp:1: the core includes no JSON and no option parser: option_parser/ serves the shells and windows: #include "option_parser/parser.h"
server/emulation/render.cpp:1: server/extra/ has no place in the rooms of docs/architecture.md: #include "server/extra/thing.h"
server/emulation/render.cpp:2: server/emulation/ may not use Qt: #include <QString>
symbol_file/table.cpp:1: symbol_file/ may not use nlohmann-json: #include <nlohmann/json.hpp>
symbol_file/table.h:2: symbol_file/ includes only common/: #include "symbol_file/json/reader.h"
widgets/menu.h:3: widgets/ serves both windows and includes no program header: #include "server/session/session.h"
server/control/: more than 30 sources that are not tests: split it into rooms of one job each'

status=0
found=$("$check" "$work") || status=$?
[ "$status" -eq 1 ] || { echo "FAILED: exit status $status, expected 1" >&2; exit 1; }
[ "$found" = "$expected" ] || { diff <(echo "$expected") <(echo "$found") >&2; echo "FAILED: findings differ" >&2; exit 1; }
echo "include rules ok"
