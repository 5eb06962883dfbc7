#!/usr/bin/env bash
# The include check on a small tree that breaks each of its rules once, beside includes that keep them:
# it must name exactly the breaking lines and fail; on the kept ones alone it must pass.
set -euo pipefail
check=$(dirname "$0")/include_rules.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

put() {  # put FILE LINE...
    mkdir -p "$work/$(dirname "$1")"
    local file=$1
    shift
    printf '%s\n' "$@" >"$work/$file"
}
put builder/definitions/a.cpp '#include "builder/image/x.h"' '#include "builder/base/y.h"'
put builder/base/d.cpp '#include "server/emulation/device.h"' '#include "builder/shell/x.h"'
put builder/extra/e.cpp '#include "builder/base/y.h"'
put builder/shell/cli.cpp '#include <QCoreApplication>' '#include "ui/menu.h"' '#include "builder/image/m.h"'
put builder/shell/window/w.cpp '#include <QWidget>' '#include "ui/menu.h"'
put server/emulation/b.cpp '#include <QString>' '#include "common/b.h"' '#include "server/shell/r.h"'
put server/shell/s.cpp '#include <QTcpServer>' '#include "server/emulation/b.h"'
put common/c.h '#include "builder/base/y.h"' '#include <vector>' ' #  include <QtCore/QObject> // why'
put ui/menu.h '#include <QMenu>' '#include "common/c.h"'
put cli/parser.cpp '#include <CLI/CLI.hpp>' '#include "cli/parser.h"' '#include "builder/shell/x.h"' '#include <QString>'
put server/emulation/options.cpp '#include "cli/parser.h"'
put symbols/reader.cpp '#include <nlohmann/json.hpp>' '#include "symbols/reader.h"' '#include "common/c.h"' \
    '#include "builder/base/y.h"' '#include <QJsonDocument>'
put builder/image/symbols.cpp '#include "symbols/reader.h"'
put builder/shell/symbols.cpp '#include "symbols/reader.h"'

expected='builder/base/d.cpp:1: the builder and the server share only common/: #include "server/emulation/device.h"
builder/base/d.cpp:2: the core includes no shell, window or program header: #include "builder/shell/x.h"
builder/base/d.cpp:2: builder/base/ includes the higher builder/shell/ (the line: base, definitions, image, download, shell): #include "builder/shell/x.h"
builder/definitions/a.cpp:1: builder/definitions/ includes the higher builder/image/ (the line: base, definitions, image, download, shell): #include "builder/image/x.h"
builder/extra/e.cpp:1: builder/extra/ has no place in the builder line: #include "builder/base/y.h"
builder/image/symbols.cpp:1: the core includes no shell, window or program header: #include "symbols/reader.h"
builder/shell/cli.cpp:1: the builder command line links no Qt: #include <QCoreApplication>
builder/shell/cli.cpp:2: ui/ serves the windows only: #include "ui/menu.h"
cli/parser.cpp:3: cli/ is the option parser alone: cli/, common/ and the standard library: #include "builder/shell/x.h"
cli/parser.cpp:4: cli/ is the option parser alone: cli/, common/ and the standard library: #include <QString>
common/c.h:1: common/ includes only common/: #include "builder/base/y.h"
common/c.h:3: the core and common/ are standard C++ (no Qt): #include <QtCore/QObject>
server/emulation/b.cpp:1: the core and common/ are standard C++ (no Qt): #include <QString>
server/emulation/b.cpp:3: the core includes no shell, window or program header: #include "server/shell/r.h"
server/emulation/options.cpp:1: the core includes no shell, window or program header: #include "cli/parser.h"
symbols/reader.cpp:4: symbols/ is the symbol file alone: symbols/, common/ and the standard library: #include "builder/base/y.h"
symbols/reader.cpp:5: symbols/ is the symbol file alone: symbols/, common/ and the standard library: #include <QJsonDocument>'

status=0
found=$("$check" "$work") || status=$?
[ "$status" -eq 1 ] || { echo "FAILED: exit status $status, expected 1" >&2; exit 1; }
[ "$found" = "$expected" ] || { diff <(echo "$expected") <(echo "$found") >&2; echo "FAILED: findings differ" >&2; exit 1; }

rm -r "$work/builder/base" "$work/builder/definitions" "$work/builder/extra" "$work/builder/shell/cli.cpp" \
    "$work/server/emulation" "$work/common/c.h" "$work/builder/image"
put cli/parser.cpp '#include <CLI/CLI.hpp>' '#include "cli/parser.h"' '#include "common/c.h"'
put symbols/reader.cpp '#include <nlohmann/json.hpp>' '#include "symbols/reader.h"' '#include "common/c.h"'
"$check" "$work" || { echo "FAILED: the kept rules were reported" >&2; exit 1; }
echo "include rules ok"
