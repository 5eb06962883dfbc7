#!/bin/sh
# The greenhouse example made with --http-files and served by `brindlecorpc serve`, opened in headless
# Chromium: its browser check page must find the gzipped style sheet applied, the gzipped script run and
# its pictures (a gzipped SVG and plain PNGs) decoded, and the overview page (a page with references) must
# run the same script. Skipped (exit 77) where Chromium is not installed.
# Usage: browser_check.sh BIN_DIR SOURCE_DIR
set -u
bin=$1
source=$2
chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$chromium" ]; then
    echo "SKIPPED: no chromium on the PATH (Debian package chromium)"
    exit 77
fi
work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$bin/tamarquill" make "$source/examples/greenhouse/greenhouse.kvd" --http-files --quiet -o "$work/site.kvb" || {
    echo "FAILED: the make"
    exit 1
}
XDG_CONFIG_HOME=$work "$bin/brindlecorpc" serve "$work/site.kvb" --bind 127.0.0.1 --http-port 0 \
    --download-port 0 --name-port 0 --ram-port 0 --datagram-port 0 >"$work/serve.out" 2>"$work/serve.err" &
server=$!
address=
for _ in $(seq 100); do
    address=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/serve.out" | head -n 1)
    [ -n "$address" ] && break
    sleep 0.05
done
if [ -z "$address" ]; then
    echo "FAILED: the server did not start"
    cat "$work/serve.err"
    exit 1
fi

page() {
    timeout 60 "$chromium" --headless --no-sandbox --disable-gpu --no-first-run \
        --user-data-dir="$work/profile" --virtual-time-budget=5000 --dump-dom "$address$1" 2>/dev/null
}
failed=0
check=$(page selftest.htm | grep -o 'style=[^ ]* script=[^ ]* images=[0-9]*/[0-9]*')
if [ "$check" = "style=applied script=run images=3/3" ]; then
    echo "selftest.htm: $check"
else
    echo "FAILED: selftest.htm reports '$check', not 'style=applied script=run images=3/3'"
    failed=1
fi
if page index.htm | grep -q '<html lang="en" class="kit-ready">'; then
    echo "index.htm: the script ran"
else
    echo "FAILED: index.htm did not run its script"
    failed=1
fi
exit $failed
