#!/usr/bin/env bash
# Start-up of the real application over stores of different sizes, with the
# store's pages in the system's file cache (warm) and evicted from it (cold):
# the time from starting the process to the first MCP answer ("initialize"
# on 127.0.0.1, asked again and again until it answers), for an empty store
# and the sample stores of 50,000 and 200,000 contacts (20 events, 5,000
# drafts, 2,000 opportunities; the store of cold_store_bench), each against
# the empty store's median of the same mode.
#
# Cold: the copied store is written out (sync) and its pages dropped from the
# cache with posix_fadvise(POSIX_FADV_DONTNEED) (`dd iflag=nocache count=0`),
# which needs no root; fincore confirms how much of it stayed. The program
# and its libraries stay cached, as they would for a user who starts it
# again: only the store is cold. Runs alternate between the stores so that a
# change of load hits them alike.
# Everything runs in a network namespace of its own (only its loopback), a
# private D-Bus session with a throwaway keyring, and a throwaway HOME.
#
#   bench/startup_store.sh [--runs N] [--sizes "0 50000 200000"] [BUILD_DIR]
#
# BUILD_DIR (default build-bench) holds the Release build with the
# benchmarks: `quillmere` and `bench/cold_store_bench`.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
port=23816

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%d\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

if [ "${1:-}" = "--inside" ]; then
    shift
    build=$1 work=$2 runs=$3 sizes=$4
    ip link set lo up
    request='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"startup-store-bench"}}}'
    data="$XDG_DATA_HOME/Quillmere/com.quillmere.mac"
    ticks=$(getconf CLK_TCK)
    # One start; prints the milliseconds to the first answer and the
    # process's CPU milliseconds until then.
    start_once() {
        local size=$1 mode=$2
        rm -rf "$data" "$XDG_CONFIG_HOME/Quillmere"
        mkdir -p "$data" "$XDG_CONFIG_HOME/Quillmere"
        printf '[General]\nmcpServerEnabled=true\nstoreResetV1=true\n' >"$XDG_CONFIG_HOME/Quillmere/com.quillmere.mac.conf"
        if [ "$size" != 0 ]; then
            cp "$work/store-$size" "$data/QuillmereMac.store"
            sync "$data/QuillmereMac.store"
            if [ "$mode" = cold ]; then
                dd if="$data/QuillmereMac.store" iflag=nocache count=0 status=none
                cached=$(fincore --bytes --noheadings --output RES "$data/QuillmereMac.store" | tr -d ' ')
                echo "$size $mode: $cached bytes of the store cached before the start" >>"$work/cached.log"
            else
                cat "$data/QuillmereMac.store" >/dev/null
            fi
        fi
        local start end app answered=0
        start=$(date +%s%N)
        QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*=false' "$build/quillmere" >"$XDG_RUNTIME_DIR/app.log" 2>&1 &
        app=$!
        for _ in $(seq 1 20000); do
            if curl -s -m 5 -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
                    -d "$request" "http://127.0.0.1:$port/mcp" 2>/dev/null | grep -q '^200$'; then
                answered=1
                break
            fi
            kill -0 "$app" 2>/dev/null || break
        done
        end=$(date +%s%N)
        local stat cpu=0
        if read -r -a stat <"/proc/$app/stat" 2>/dev/null; then cpu=$(( (stat[13] + stat[14]) * 1000 / ticks )); fi
        kill "$app" 2>/dev/null || true
        wait "$app" 2>/dev/null || true
        if [ "$answered" != 1 ]; then
            echo "startup_store: the application did not answer over MCP" >&2
            cat "$XDG_RUNTIME_DIR/app.log" >&2 || true
            exit 1
        fi
        echo "$(( (end - start) / 1000000 )) $cpu"
    }
    for mode in warm cold; do
        for size in $sizes; do : >"$work/times-$size-$mode"; done
        start_once 0 "$mode" >/dev/null # the program's own files into the cache
        for _ in $(seq 1 "$runs"); do
            for size in $sizes; do start_once "$size" "$mode" >>"$work/times-$size-$mode"; done
        done
    done
    exit 0
fi

runs=5 sizes="0 50000 200000" build="$here/build-bench"
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift ;;
        --sizes) sizes=$2; shift ;;
        *) build=$(cd "$1" && pwd) ;;
    esac
    shift
done
for tool in unshare ip curl fincore; do
    command -v "$tool" >/dev/null || { echo "startup_store: $tool is not installed" >&2; exit 1; }
done
[ -x "$build/quillmere" ] || { echo "startup_store: no $build/quillmere (build with -DQM_BUILD_BENCH=ON)" >&2; exit 1; }
[ -x "$build/bench/cold_store_bench" ] || { echo "startup_store: no $build/bench/cold_store_bench" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in $sizes; do
    [ "$size" = 0 ] && continue
    echo "building the $size-contact store..."
    "$build/bench/cold_store_bench" --contacts="$size" --write-store="$work/store-$size" >/dev/null
done
echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
unshare -rn bash "$here/tests/support/with-keyring.sh" bash "$here/bench/startup_store.sh" --inside \
    "$build" "$work" "$runs" "$sizes"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "store cached before a cold start (bytes): $(awk '{ print $3 }' "$work/cached.log" 2>/dev/null | sort -n | uniq -c | awk '{ printf "%s×%s ", $1, $2 }')"
printf '%-26s | %-5s | %-10s | %-34s | %-13s | %s\n' store mode "median ms" "runs (ms)" "× empty store" \
    "process CPU ms (median, × empty)"
for mode in warm cold; do
    base=$(cut -d' ' -f1 "$work/times-0-$mode" | median)
    base_cpu=$(cut -d' ' -f2 "$work/times-0-$mode" | median)
    for size in $sizes; do
        m=$(cut -d' ' -f1 "$work/times-$size-$mode" | median)
        cpu=$(cut -d' ' -f2 "$work/times-$size-$mode" | median)
        all=$(cut -d' ' -f1 "$work/times-$size-$mode" | sort -n | paste -sd' ')
        label=$([ "$size" = 0 ] && echo "empty" || echo "$size contacts ($(( $(stat -c %s "$work/store-$size") / 1000000 )) MB)")
        printf '%-26s | %-5s | %-10s | %-34s | %-13s | %s (%s)\n' "$label" "$mode" "$m" "$all" \
            "$(echo "scale=2; $m / $base" | bc)" "$cpu" "$( [ "$base_cpu" -gt 0 ] && echo "scale=2; $cpu / $base_cpu" | bc)"
    done
done
