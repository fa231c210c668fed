#!/usr/bin/env bash
# Side by side in one run: the application with its window open (the
# `--serve` mode of mcp_window_bench: 50,000 contacts, an event of 2,500
# shown) against the official MCP TypeScript SDK's Streamable HTTP server
# (bench/sdk/list-contacts-server.mjs), both answering "tools/call
# list_contacts" with the same 100 rows. Each round runs `wrk -t2 -c4`, one
# request per connection ("Connection: close"), against the application and
# then against the SDK server, so both see the same load on the machine.
# Everything listens on and talks to 127.0.0.1 only.
#
#   bench/mcp_sdk_side_by_side.sh [build dir, default build-bench]
#   ROUNDS (default 9) and ROUND_SECONDS (default 10) change the run.
#
# Needs wrk and node with the SDK from scripts/install-test-tools.sh.
#
# Each application round also prints the change of the kernel's TCP counters
# (nstat) that a lost or refused segment would move: listen-queue overflows
# and drops, retransmitted segments and SYNs, and retransmission time-outs.
# They count for the whole network namespace: run the script in one of its
# own to count its traffic alone, e.g.
#   unshare -rn sh -c 'ip link set lo up && bench/mcp_sdk_side_by_side.sh'
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
rounds=${ROUNDS:-9}
seconds=${ROUND_SECONDS:-10}
sdk=$root/.cache/mcp-sdk-client
app_bin=$build/bench/mcp_window_bench

command -v wrk >/dev/null || { echo "wrk not found: run scripts/install-test-tools.sh" >&2; exit 1; }
command -v node >/dev/null || { echo "node not found" >&2; exit 1; }
[ -f "$sdk/node_modules/@modelcontextprotocol/sdk/package.json" ] \
  || { echo "the MCP SDK is not installed: run scripts/install-test-tools.sh" >&2; exit 1; }
[ -x "$app_bin" ] || { echo "$app_bin not built (configure with -DQM_BUILD_BENCH=ON)" >&2; exit 1; }

work=$(mktemp -d)
app_pid=
sdk_pid=
cleanup() {
  exec 3>&- 4>&- 5>&- 6>&- 2>/dev/null || true
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$sdk_pid" ] && kill "$sdk_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The application: its standard input stays open until this script ends.
mkfifo "$work/app.in" "$work/app.out" "$work/sdk.in" "$work/sdk.out"
"$app_bin" --serve <"$work/app.in" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
exec 3>"$work/app.in" 4<"$work/app.out"
read -r -u 4 _ app_port _ session _ event || { cat "$work/app.err" >&2; exit 1; }

body='{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_contacts","arguments":{"event_id":"'$event'","limit":100}}}'
curl -sS --fail -o "$work/answer.json" -H 'Content-Type: application/json' \
  -H 'Accept: application/json, text/event-stream' -H "Mcp-Session-Id: $session" \
  --data-binary "$body" "http://127.0.0.1:$app_port/mcp"

# The SDK server resolves the SDK from its own folder, as the SDK client test does.
cp "$root/bench/sdk/list-contacts-server.mjs" "$sdk/bench-list-contacts-server.mjs"
ANSWER_FILE=$work/answer.json node "$sdk/bench-list-contacts-server.mjs" <"$work/sdk.in" >"$work/sdk.out" 2>"$work/sdk.err" &
sdk_pid=$!
exec 5>"$work/sdk.in" 6<"$work/sdk.out"
read -r -u 6 _ sdk_port _ same_text || { cat "$work/sdk.err" >&2; exit 1; }

# Both answer the call, and with the same rows.
sdk_answer=$(curl -sS --fail -H 'Content-Type: application/json' -H 'Accept: application/json, text/event-stream' \
  --data-binary "$body" "http://127.0.0.1:$sdk_port/mcp")
if [ "$(jq -r '.result.content[0].text' <<<"$sdk_answer")" != "$(jq -r '.result.content[0].text' "$work/answer.json")" ]; then
  echo "the SDK server's rows differ from the application's" >&2
  exit 1
fi

cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = os.getenv("QM_BODY")
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Accept"] = "application/json, text/event-stream"
wrk.headers["Connection"] = "close"
local session = os.getenv("QM_SESSION")
if session ~= nil and session ~= "" then wrk.headers["Mcp-Session-Id"] = session end
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("RESULT %d %d %d %d %d %d\n", summary.requests, summary.duration,
    latency:percentile(50), latency:percentile(99), latency.max,
    e.connect + e.read + e.write + e.status + e.timeout))
end
LUA

tcp_counters="TcpExtListenOverflows TcpExtListenDrops TcpRetransSegs TcpExtTCPSynRetrans TcpExtTCPTimeouts"
# The counters' absolute values, "name value" per line (empty without nstat).
tcp_snapshot() { command -v nstat >/dev/null && nstat -asz $tcp_counters | awk 'NR > 1 { print $1, $2 }'; }
# What moved between two snapshots, "name+n …", or "none".
tcp_moved() {
  join <(printf '%s\n' "$1" | sort) <(printf '%s\n' "$2" | sort) \
    | awk '{ if ($3 != $2) { printf "%s%s+%d", sep, $1, $3 - $2; sep = " " } } END { if (!sep) printf "none" }'
}

rss_mb() { awk '/^VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }

# CPU time of a process's main thread (its id is the process id), in ticks.
main_thread_ticks() { awk '{ print $14 + $15 }' "/proc/$1/task/$1/stat"; }
ticks_per_second=$(getconf CLK_TCK)

# One wrk run; prints "calls/s p50 p99 max errors calls" (milliseconds).
run_wrk() {
  QM_BODY=$body QM_SESSION=$2 wrk -t2 -c4 -d"${seconds}s" --timeout 5s -s "$work/post.lua" \
    "http://127.0.0.1:$1/mcp" | awk '/^RESULT/ {
      printf "%.0f %.2f %.2f %.2f %d %d", $2 / ($3 / 1e6), $4 / 1000, $5 / 1000, $6 / 1000, $7, $2 }'
}

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'), $(uname -r)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "SDK $(jq -r .version "$sdk/node_modules/@modelcontextprotocol/sdk/package.json"), node $(node --version), wrk -t2 -c4, ${seconds} s per run"
echo "same text from the SDK tool's JSON.stringify: $same_text; application resident memory at start: $(rss_mb "$app_pid") MB"
printf '%-5s | %-38s | %-9s | %-38s | %s\n' round "application: calls/s p50 p99 max (ms) err" "main µs" "SDK server: calls/s p50 p99 max (ms) err" ratio
ratios=()
for ((r = 1; r <= rounds; ++r)); do
  before=$(main_thread_ticks "$app_pid")
  tcp_before=$(tcp_snapshot)
  read -r a_rate a_p50 a_p99 a_max a_err a_calls <<<"$(run_wrk "$app_port" "$session")"
  tcp_after=$(tcp_snapshot)
  main_us=$(awk -v t="$(($(main_thread_ticks "$app_pid") - before))" -v hz="$ticks_per_second" -v n="$a_calls" \
    'BEGIN { printf "%.0f", t / hz * 1e6 / n }')
  read -r s_rate s_p50 s_p99 s_max s_err _ <<<"$(run_wrk "$sdk_port" "")"
  ratio=$(awk -v a="$a_rate" -v s="$s_rate" 'BEGIN { printf "%.2f", a / s }')
  ratios+=("$ratio")
  printf '%-5s | %8s %7s %7s %8s %4s        | %9s | %8s %7s %7s %8s %4s        | %s\n' "$r" \
    "$a_rate" "$a_p50" "$a_p99" "$a_max" "$a_err" "$main_us" "$s_rate" "$s_p50" "$s_p99" "$s_max" "$s_err" "$ratio"
  [ -n "$tcp_before" ] && echo "      TCP counters during the application's run: $(tcp_moved "$tcp_before" "$tcp_after")"
done
echo "main µs: CPU time of the application's main thread per call"
echo "median ratio: $(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
echo "application resident memory at end: $(rss_mb "$app_pid") MB"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
