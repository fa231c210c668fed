#!/usr/bin/env bash
# The first answer of each MCP tool on the real application: over the
# 50,000-contact sample store (20 events, 2,000 opportunities, 5,000 drafts;
# the store of cold_store_bench) the application is started afresh for every
# tool, headless (QT_QPA_PLATFORM=offscreen) with its MCP server on, left
# idle for SETTLE seconds after its first answer, and then asked the tool
# twice. Per tool it prints the time of the first and of the second call
# (as curl sees it on 127.0.0.1), the CPU time the process spent on each
# (from the scheduler's per-thread run times, so that it holds on a loaded
# machine), and the growth of the process's resident memory (VmRSS) caused
# by the first call, read as soon as the answer is in and again SETTLE
# seconds later; medians over the runs.
# Everything runs in a network namespace of its own (only its loopback), a
# private D-Bus session with a throwaway keyring, and a throwaway HOME.
#
#   bench/mcp_cold_tools.sh [--runs N] [--settle SECONDS] [--only TOOL] [BUILD_DIR]
#
# BUILD_DIR (default build-release) holds the Release build with the
# benchmarks: `quillmere` and `bench/cold_store_bench`.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
port=23816

# ---- inside the namespace

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# Nanoseconds the process's threads have run on a CPU so far.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%d", n }'; }
cpu_ms() { echo "($2 - $1) / 1000000" | bc -l | xargs printf '%.1f'; }

# POSTs a JSON-RPC body; prints the answer's body, its headers go to $2.
post() {
    curl -s -m 60 -D "${2:-/dev/null}" -H 'Content-Type: application/json' \
        -H 'Accept: application/json, text/event-stream' ${session:+-H "Mcp-Session-Id: $session"} \
        --data-binary "$1" "http://127.0.0.1:$port/mcp"
}

# The text of a tools/call answer.
call_text() {
    post "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"$1\",\"arguments\":$2}}" \
        | jq -r '.result.content[0].text'
}

# Milliseconds of one tools/call, as curl times it; fails on an error answer.
timed_call() {
    local out ms
    out=$(curl -s -m 60 -o "$XDG_RUNTIME_DIR/answer.json" -w '%{time_total}' -H 'Content-Type: application/json' \
        -H 'Accept: application/json, text/event-stream' -H "Mcp-Session-Id: $session" \
        --data-binary "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"tools/call\",\"params\":{\"name\":\"$1\",\"arguments\":$2}}" \
        "http://127.0.0.1:$port/mcp")
    if [ "$(jq -r '.result.isError // false' "$XDG_RUNTIME_DIR/answer.json")" = true ]; then
        echo "mcp_cold_tools: $1 answered an error: $(jq -r '.result.content[0].text' "$XDG_RUNTIME_DIR/answer.json")" >&2
        return 1
    fi
    ms=$(echo "$out * 1000" | bc -l)
    printf '%.1f' "$ms"
}

# Starts the application over a fresh copy of the store and waits for its
# first answer to "initialize"; sets app and session.
start_app() {
    local data="$XDG_DATA_HOME/Quillmere/com.quillmere.mac"
    rm -rf "$data" "$XDG_CONFIG_HOME/Quillmere"
    mkdir -p "$data" "$XDG_CONFIG_HOME/Quillmere"
    printf '[General]\nmcpServerEnabled=true\n' >"$XDG_CONFIG_HOME/Quillmere/com.quillmere.mac.conf"
    cp "$store" "$data/QuillmereMac.store"
    cat "$data/QuillmereMac.store" >/dev/null
    QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*=false' "$build/quillmere" >"$XDG_RUNTIME_DIR/app.log" 2>&1 &
    app=$!
    session=
    local init='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"cold-tools-bench"}}}'
    for _ in $(seq 1 20000); do
        if post "$init" "$XDG_RUNTIME_DIR/headers" >/dev/null 2>&1 && grep -qi '^mcp-session-id:' "$XDG_RUNTIME_DIR/headers"; then
            session=$(awk -F': *' 'tolower($1) == "mcp-session-id" { gsub("\r", "", $2); print $2 }' "$XDG_RUNTIME_DIR/headers")
            return 0
        fi
        kill -0 "$app" 2>/dev/null || break
        sleep 0.05
    done
    echo "mcp_cold_tools: the application did not answer over MCP" >&2
    cat "$XDG_RUNTIME_DIR/app.log" >&2 || true
    return 1
}

stop_app() {
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

if [ "${1:-}" = "--inside" ]; then
    shift
    build=$1 store=$2 runs=$3 settle=$4 only=$5
    ip link set lo up

    # The ids the tools are asked about, from a run of its own: the first
    # event's, and a contact of it that has notes.
    start_app
    event=$(call_text list_events '{}' | jq -r '.[0].id')
    contact=$(call_text list_contacts "{\"event_id\":\"$event\",\"limit\":1}" | jq -r '.[0].id')
    stop_app
    [ -n "$event" ] && [ "$event" != null ] && [ -n "$contact" ] && [ "$contact" != null ] \
        || { echo "mcp_cold_tools: no event or contact in the store" >&2; exit 1; }

    tools=(
        "list_events|{}"
        "search_contacts \"maria\"|search_contacts|{\"query\":\"maria\"}"
        "list_drafts|{}"
        "get_event_stats|{\"event_id\":\"$event\"}"
        "get_event|{\"event_id\":\"$event\"}"
        "list_contacts (event)|list_contacts|{\"event_id\":\"$event\"}"
        "list_opportunities (all)|list_opportunities|{}"
        "get_contact|{\"contact_id\":\"$contact\"}"
        "list_notes|{\"contact_id\":\"$contact\"}"
        "list_captures|{\"contact_id\":\"$contact\"}"
        "list_reports|{}"
        "create_note|{\"contact_id\":\"$contact\",\"text\":\"Asked about pricing\"}"
    )
    printf '%-26s | %10s | %11s | %9s | %10s | %16s | %16s\n' tool "first (ms)" "second (ms)" "first CPU" "second CPU" \
        "RSS growth (MB)" "after settle (MB)"
    for entry in "${tools[@]}"; do
        IFS='|' read -r label a b <<<"$entry"
        if [ -n "$b" ]; then name=$a args=$b; else name=$label args=$a; fi
        [ -n "$only" ] && [ "$only" != "$name" ] && continue
        firsts=() seconds=() growths=() laters=() cpu1=() cpu2=()
        for _ in $(seq 1 "$runs"); do
            start_app
            sleep "$settle"
            before=$(rss_kb "$app")
            c0=$(cpu_ns "$app")
            firsts+=("$(timed_call "$name" "$args")")
            c1=$(cpu_ns "$app")
            after=$(rss_kb "$app")
            seconds+=("$(timed_call "$name" "$args")")
            c2=$(cpu_ns "$app")
            cpu1+=("$(cpu_ms "$c0" "$c1")")
            cpu2+=("$(cpu_ms "$c1" "$c2")")
            sleep "$settle"
            later=$(rss_kb "$app")
            growths+=("$(echo "($after - $before) / 1024" | bc -l)")
            laters+=("$(echo "($later - $before) / 1024" | bc -l)")
            stop_app
        done
        printf '%-26s | %10s | %11s | %9s | %10s | %16.1f | %16.1f\n' "$label" \
            "$(printf '%s\n' "${firsts[@]}" | median)" "$(printf '%s\n' "${seconds[@]}" | median)" \
            "$(printf '%s\n' "${cpu1[@]}" | median)" "$(printf '%s\n' "${cpu2[@]}" | median)" \
            "$(printf '%s\n' "${growths[@]}" | median)" "$(printf '%s\n' "${laters[@]}" | median)"
    done
    exit 0
fi

# ---- outside

runs=3 settle=3 only= build="$here/build-release"
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift ;;
        --settle) settle=$2; shift ;;
        --only) only=$2; shift ;;
        *) build=$(cd "$1" && pwd) ;;
    esac
    shift
done
for tool in unshare ip curl bc jq; do
    command -v "$tool" >/dev/null || { echo "mcp_cold_tools: $tool is not installed" >&2; exit 1; }
done
[ -x "$build/quillmere" ] || { echo "mcp_cold_tools: no $build/quillmere (build with -DQM_BUILD_BENCH=ON)" >&2; exit 1; }
[ -x "$build/bench/cold_store_bench" ] || { echo "mcp_cold_tools: no $build/bench/cold_store_bench" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
store="$work/sample.store"
echo "building the 50,000-contact store..."
"$build/bench/cold_store_bench" --write-store="$store" >/dev/null
echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$runs fresh starts per tool, medians; resident memory read right after the first answer and $settle s later"
unshare -rn bash "$here/tests/support/with-keyring.sh" bash "$here/bench/mcp_cold_tools.sh" --inside \
    "$build" "$store" "$runs" "$settle" "$only"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
