#!/usr/bin/env bash
# Start-up time and idle memory of the real application over a prepared
# store: builds the 50,000-contact sample store (20 events, 5,000 drafts,
# 2,000 opportunities; the store of cold_store_bench), starts the
# application headless (QT_QPA_PLATFORM=offscreen) with the MCP server on,
# and measures
#   - the time from starting the process to the first MCP answer
#     ("initialize" on 127.0.0.1, asked again and again until it answers),
#     and the process's CPU time until then;
#   - the resident memory (VmRSS) after it has been idle for IDLE seconds.
# Everything runs in a network namespace of its own (only its loopback), a
# private D-Bus session with a throwaway keyring, and a throwaway HOME.
#
#   bench/startup_memory.sh [--empty] [--runs N] [--idle SECONDS] [BUILD_DIR]
#
# BUILD_DIR (default build-bench) holds the Release build with the
# benchmarks: `quillmere` and `bench/cold_store_bench`. --empty measures an
# empty store instead.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--inside" ]; then
    shift
    build=$1 store=$2 runs=$3 idle=$4
    ip link set lo up
    port=23816
    request='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"startup-bench"}}}'
    ticks=$(getconf CLK_TCK)
    for run in $(seq 1 "$runs"); do
        data="$XDG_DATA_HOME/Quillmere/com.quillmere.mac"
        rm -rf "$data" "$XDG_CONFIG_HOME/Quillmere"
        mkdir -p "$data" "$XDG_CONFIG_HOME/Quillmere"
        printf '[General]\nmcpServerEnabled=true\n' >"$XDG_CONFIG_HOME/Quillmere/com.quillmere.mac.conf"
        [ -n "$store" ] && cp "$store" "$data/QuillmereMac.store"
        # The first read of the file is not what is measured.
        [ -n "$store" ] && cat "$data/QuillmereMac.store" >/dev/null

        start=$(date +%s%N)
        QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*=false' "$build/quillmere" >"$XDG_RUNTIME_DIR/app.log" 2>&1 &
        app=$!
        answered=0
        for _ in $(seq 1 20000); do
            if curl -s -m 5 -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
                    -d "$request" "http://127.0.0.1:$port/mcp" 2>/dev/null | grep -q '^200$'; then
                answered=1
                break
            fi
            kill -0 "$app" 2>/dev/null || break
        done
        end=$(date +%s%N)
        if [ "$answered" != 1 ]; then
            echo "startup_memory: the application did not answer over MCP" >&2
            cat "$XDG_RUNTIME_DIR/app.log" >&2 || true
            kill "$app" 2>/dev/null || true
            exit 1
        fi
        read -r -a stat <"/proc/$app/stat"
        cpu_ms=$(( (stat[13] + stat[14]) * 1000 / ticks ))
        sleep "$idle"
        rss_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$app/status")
        hwm_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$app/status")
        kill "$app"
        wait "$app" 2>/dev/null || true
        printf 'run %d: first MCP answer after %d ms (process CPU %d ms); idle resident %.1f MB (peak %.1f MB)\n' \
            "$run" $(( (end - start) / 1000000 )) "$cpu_ms" "$(echo "$rss_kb / 1024" | bc -l)" \
            "$(echo "$hwm_kb / 1024" | bc -l)"
    done
    exit 0
fi

empty=0 runs=3 idle=10 build="$here/build-bench"
while [ $# -gt 0 ]; do
    case "$1" in
        --empty) empty=1 ;;
        --runs) runs=$2; shift ;;
        --idle) idle=$2; shift ;;
        *) build=$(cd "$1" && pwd) ;;
    esac
    shift
done
for tool in unshare ip curl bc; do
    command -v "$tool" >/dev/null || { echo "startup_memory: $tool is not installed" >&2; exit 1; }
done
[ -x "$build/quillmere" ] || { echo "startup_memory: no $build/quillmere (build with -DQM_BUILD_BENCH=ON)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
store=""
if [ "$empty" = 0 ]; then
    store="$work/sample.store"
    echo "building the 50,000-contact store..."
    "$build/bench/cold_store_bench" --write-store="$store"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
# A network namespace of its own: the MCP port is this run's alone.
unshare -rn bash "$here/tests/support/with-keyring.sh" bash "$here/bench/startup_memory.sh" --inside \
    "$build" "$store" "$runs" "$idle"
