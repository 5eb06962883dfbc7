#!/usr/bin/env bash
# Requests per second of `brindlecorpc serve` against its floor, a minimal epoll server (bin/http_floor)
# that answers every request with the bytes the emulator sends for the same page, and against nginx with one
# worker serving that page, side by side: at 50 and 1,000 clients, one request per connection (the
# device's answer is HTTP/1.0 and ends its connection), in alternating rounds. Prints each server's
# requests/s and the ratios emulator/floor (the target: at least 0.95) and emulator/nginx.
# Usage: benchmarks/http_bench.sh [BUILD_DIR]
#   (environment: CLIENTS="50 1000" DURATION=3s ROUNDS=3 THREADS=2; the defaults take about 80 s)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
server=$build/bin/brindlecorpc
floor=$build/bin/http_floor
duration=${DURATION:-3s}
clients=${CLIENTS:-50 1000}
threads=${THREADS:-2}
rounds=${ROUNDS:-3}

for program in "$server" "$floor" "$build/bin/tamarquill"; do
    [ -x "$program" ] || { echo "no $program: build first (cmake --build $build)" >&2; exit 1; }
done
# A thousand clients take a descriptor each, in wrk and in every server.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

find_nginx() { command -v nginx || { [ -x /usr/sbin/nginx ] && echo /usr/sbin/nginx; } || true; }
if ! command -v wrk >/dev/null || [ -z "$(find_nginx)" ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    # Only this benchmark needs them, so the project's install leaves them out: nginx's package starts a
    # system service on port 80, which a build machine has no use for.
    echo "wrk or nginx missing: installing wrk and nginx-light" >&2
    $sudo apt-get install -y wrk nginx-light >&2
fi
nginx=$(find_nginx)

work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    local port
    for _ in $(seq 50); do
        port=$((20000 + RANDOM % 20000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
    done
    echo "no free port found" >&2
    exit 1
}

# The demo site, its main page without any status line of its own: the emulator then puts its header with a
# Content-Length in front, so that the client can tell complete answers from cut ones.
cp -r "$root/examples/demo" "$work/demo"
rm -f "$work/demo/demo.kvb"
awk 'NR == 1 && !/^HTTP\// { body = 1 } body { print; next } { sub(/\r+$/, "") } $0 == "" { body = 1 }' \
    "$root/examples/demo/site/index.htm" >"$work/demo/site/index.htm"
"$build/bin/tamarquill" make "$work/demo/demo.kvd" >"$work/make.log" 2>&1 ||
    { echo "tamarquill make failed:" >&2; cat "$work/make.log" >&2; exit 1; }
image=$work/demo/demo.kvb

# The emulator, with settings of its own and every UDP service on a port of its own.
emu_port=$(free_port)
mkdir -p "$work/config"
XDG_CONFIG_HOME=$work/config "$server" serve "$image" --bind 127.0.0.1 --http-port "$emu_port" \
    --download-port 0 --name-port 0 --ram-port 0 --datagram-port 0 >"$work/serve.out" 2>"$work/serve.err" &
emu_pid=$!
pids+=($emu_pid)
for _ in $(seq 100); do grep -q "^http://" "$work/serve.out" 2>/dev/null && break; sleep 0.05; done
grep -q "^http://" "$work/serve.out" || { echo "serve did not start:" >&2; cat "$work/serve.err" >&2; exit 1; }

# The bytes of one answer of a server, as they come on the wire, status line and headers included.
answer_bytes() {
    exec 3<>"/dev/tcp/127.0.0.1/$1"
    printf 'GET / HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$1" >&3
    cat <&3
    exec 3<&-
}

# The floor answers with the emulator's bytes for the page.
answer_bytes "$emu_port" >"$work/answer.bin"
grep -q $'^HTTP/1.0 200 OK\r$' "$work/answer.bin" ||
    { echo "the emulator's answer has no status line of its own:" >&2; head -c 300 "$work/answer.bin" >&2; exit 1; }
floor_port=$(free_port)
"$floor" "$floor_port" "$work/answer.bin" >"$work/floor.out" 2>&1 &
floor_pid=$!
pids+=($floor_pid)
for _ in $(seq 100); do grep -q "^ready" "$work/floor.out" 2>/dev/null && break; sleep 0.05; done
grep -q "^ready" "$work/floor.out" || { echo "the floor did not start:" >&2; cat "$work/floor.out" >&2; exit 1; }
cmp -s "$work/answer.bin" <(answer_bytes "$floor_port") ||
    { echo "the floor's answer differs from the emulator's" >&2; exit 1; }

# nginx serves the body of the page the emulator renders, from a config of our own as this user.
mkdir -p "$work/www" "$work/nginx"
curl -s "http://127.0.0.1:$emu_port/" >"$work/www/index.html"
[ -s "$work/www/index.html" ] || { echo "the emulator served an empty page" >&2; exit 1; }
nginx_port=$(free_port)
# Started as root, nginx would hand its worker to another user; keep it with this one.
user_line=""
[ "$(id -u)" -ne 0 ] || user_line="user $(id -un);"
cat >"$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes 1;
worker_rlimit_nofile 8192;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    default_type text/html;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/www;
        index index.html;
    }
}
CONF
"$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/start.err" &
nginx_pid=$!
pids+=($nginx_pid)
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$nginx_port/" >/dev/null && break; sleep 0.05; done
curl -sf "http://127.0.0.1:$nginx_port/" >/dev/null || { echo "nginx did not start:" >&2; cat "$work/nginx/start.err" "$work/nginx/error.log" >&2; exit 1; }

# The CPU time a server and its children (nginx's worker) have taken, in clock ticks.
cpu_ticks() {
    local total=0 pid
    for pid in "$1" $(pgrep -P "$1"); do
        total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
    done
    echo "$total"
}
# Prints "requests/s failed cpu_us_per_request" for one wrk run: URL CLIENTS SERVER_PID. The server's CPU
# time per request counts what the server itself spends, so other load sways it less than requests/s; the
# network work the kernel does for whichever process happens to run still blurs it.
measure() {
    local out before after
    before=$(cpu_ticks "$3")
    out=$(wrk -t"$threads" -c"$2" -d"$duration" -H 'Connection: close' "$1")
    after=$(cpu_ticks "$3")
    printf '%s\n' "--- $1 with $2 clients" "$out" >>"$work/wrk.log"
    echo "$out" | awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
        / requests in / { requests = $1 }
        /Requests\/sec:/ { rps = $2 }
        /Socket errors:/ { gsub(/,/, ""); failed += $4 + $6 + $8 + $10 }
        /Non-2xx or 3xx responses:/ { failed += $5 }
        END { printf "%s %d %.1f\n", rps, failed + 0, requests ? ticks / hz * 1e6 / requests : 0 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

urls=("http://127.0.0.1:$floor_port/" "http://127.0.0.1:$emu_port/" "http://127.0.0.1:$nginx_port/")
server_pids=("$floor_pid" "$emu_pid" "$nginx_pid")
names=(floor emulator nginx)
for url in "${urls[@]}"; do wrk -t1 -c10 -d1s -H 'Connection: close' "$url" >/dev/null; done

load_start=$(cut -d' ' -f1 /proc/loadavg)
results=() cpu_results=()
for c in $clients; do
    declare -A rps=() failed=() cpu=()
    emu_floor=() emu_nginx=()
    for round in $(seq "$rounds"); do
        line="clients $c, round $round:"
        # The order turns each round, so that load from elsewhere falls on every server alike.
        for k in 0 1 2; do
            i=$(((k + round - 1) % 3))
            read -r r f u < <(measure "${urls[$i]}" "$c" "${server_pids[$i]}")
            name=${names[$i]}
            rps[$name]+="$r "
            cpu[$name]+="$u "
            failed[$name]=$((${failed[$name]:-0} + f))
            printf -v "r_$name" '%s' "$r"
        done
        emu_floor+=("$(awk -v a="$r_emulator" -v b="$r_floor" 'BEGIN { printf "%.3f", a / b }')")
        emu_nginx+=("$(awk -v a="$r_emulator" -v b="$r_nginx" 'BEGIN { printf "%.3f", a / b }')")
        printf '%s requests/s floor %.0f  emulator %.0f  nginx %.0f  emulator/floor %s\n' "$line" "$r_floor" \
            "$r_emulator" "$r_nginx" "${emu_floor[-1]}" >&2
    done
    results+=("$(printf '%8s %12.0f %12.0f %12.0f %16s %16s %8s' "$c" \
        "$(tr ' ' '\n' <<<"${rps[floor]}" | grep . | median)" \
        "$(tr ' ' '\n' <<<"${rps[emulator]}" | grep . | median)" \
        "$(tr ' ' '\n' <<<"${rps[nginx]}" | grep . | median)" \
        "$(printf '%s\n' "${emu_floor[@]}" | median)" "$(printf '%s\n' "${emu_nginx[@]}" | median)" \
        "${failed[emulator]}/${failed[floor]}/${failed[nginx]}")")
    cpu_results+=("$(printf '%8s %12.1f %12.1f %12.1f %16.2f' "$c" \
        "$(tr ' ' '\n' <<<"${cpu[floor]}" | grep . | median)" \
        "$(tr ' ' '\n' <<<"${cpu[emulator]}" | grep . | median)" \
        "$(tr ' ' '\n' <<<"${cpu[nginx]}" | grep . | median)" \
        "$(awk -v a="$(tr ' ' '\n' <<<"${cpu[floor]}" | grep . | median)" \
            -v b="$(tr ' ' '\n' <<<"${cpu[emulator]}" | grep . | median)" 'BEGIN { printf "%.2f", a / b }')")")
    unset rps failed cpu
done

echo
echo "requests/s, median of $rounds rounds of $duration each; one request per connection; the same page"
echo "(floor: bin/http_floor answering with the emulator's own bytes; nginx: one worker, the same body)"
printf '%8s %12s %12s %12s %16s %16s %8s\n' clients floor emulator nginx emulator/floor emulator/nginx failed
printf '%s\n' "${results[@]}"
echo "emulator/floor is the median of each round's ratio (target: at least 0.95); failed: emulator/floor/nginx"
echo
echo "the server's own CPU time per request in microseconds (user and system; nginx with its worker), median:"
printf '%8s %12s %12s %12s %16s\n' clients floor emulator nginx floor/emulator
printf '%s\n' "${cpu_results[@]}"
echo "floor/emulator of CPU time is what the requests/s ratio comes to where the server, not the client or"
echo "other load, sets the pace; on a quiet machine the two agree more closely (both are noisy on a busy one)"
echo "load (1-minute average, 2 cores here shared with others): $load_start at the start, $(cut -d' ' -f1 /proc/loadavg) at the end"
