#!/usr/bin/env bash
# Keeps the include structure of docs/architecture.md: prints FILE:LINE: RULE for every include that breaks
# it and exits 1 when there is one, 0 when there is none.
# Usage: include_rules.sh [SOURCE_DIR]   (the checkout by default)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

mapfile -t files < <(find common cli symbols builder server ui apps -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null |
    LC_ALL=C sort)
[ "${#files[@]}" -gt 0 ] || { echo "include_rules.sh: no sources below $(pwd)" >&2; exit 2; }

awk '
function under(path, prefix) { return substr(path, 1, length(prefix)) == prefix }
function builderRoom(path,    parts) {
    split(path, parts, "/")
    return parts[2]
}
function report(rule) {
    printf "%s:%d: %s: #include %s\n", FILENAME, FNR, rule, target
    failed = 1
}
BEGIN {
    # The builder line, lowest first: a folder includes its own and lower ones only.
    split("base definitions image download shell", line, " ")
    for (i in line) rank[line[i]] = i + 0
}
FNR == 1 {
    core = under(FILENAME, "common/") || under(FILENAME, "server/emulation/") ||
           (under(FILENAME, "builder/") && !under(FILENAME, "builder/shell/"))
    window = under(FILENAME, "ui/") || under(FILENAME, "apps/") || FILENAME ~ /^(builder|server)\/shell\/window\//
}
!/^[ \t]*#[ \t]*include[ \t]*[<"]/ { next }
{
    target = $0
    sub(/^[ \t]*#[ \t]*include[ \t]*/, "", target)
    match(target, /^[<"][^>"]*[>"]/)
    target = substr(target, RSTART, RLENGTH)
    quoted = substr(target, 1, 1) == "\""
    name = substr(target, 2, length(target) - 2)
    qt = !quoted && name ~ /^(Q|Qt[A-Za-z]*\/|q[a-z]+\.h$)/

    if (core && qt) report("the core and common/ are standard C++ (no Qt)")
    if (core && quoted && (under(name, "builder/shell/") || under(name, "server/shell/") || under(name, "ui/") ||
                           under(name, "cli/") || under(name, "symbols/") || under(name, "apps/")))
        report("the core includes no shell, window or program header")
    if (under(FILENAME, "cli/") && (qt || (quoted && !under(name, "cli/") && !under(name, "common/"))))
        report("cli/ is the option parser alone: cli/, common/ and the standard library")
    if (under(FILENAME, "symbols/") && (qt || (quoted && !under(name, "symbols/") && !under(name, "common/"))))
        report("symbols/ is the symbol file alone: symbols/, common/ and the standard library")
    if (under(FILENAME, "common/") && quoted && !under(name, "common/"))
        report("common/ includes only common/")
    if (under(FILENAME, "builder/shell/") && !window && qt)
        report("the builder command line links no Qt")
    if (quoted && under(name, "ui/") && !window) report("ui/ serves the windows only")
    if ((under(FILENAME, "builder/") && quoted && under(name, "server/")) ||
        (under(FILENAME, "server/") && quoted && under(name, "builder/")))
        report("the builder and the server share only common/")
    if (under(FILENAME, "builder/") && quoted && under(name, "builder/")) {
        from = builderRoom(FILENAME)
        to = builderRoom(name)
        if (!(from in rank)) report("builder/" from "/ has no place in the builder line")
        else if (!(to in rank)) report("builder/" to "/ has no place in the builder line")
        else if (rank[to] > rank[from])
            report("builder/" from "/ includes the higher builder/" to "/ (the line: base, definitions, image, download, shell)")
    }
}
END { exit failed }
' "${files[@]}"
