#!/usr/bin/env bash
# The built program over a store with pages it cannot read for a while: a leaf
# in the middle of the contacts' table and one of the contacts' id index fail
# every read from before the start until UNREADABLE seconds after it (25 by
# default), with ESTALE (a stale network handle) and then with EIO (a failing
# disk), through a pread that fails in their place (LD_PRELOAD,
# bench/unreadable_pages_preload.c). 15 s after they read again, an
# assistant's read (list_contacts) and write (create_note) are asked over MCP;
# then the program is ended with SIGTERM. It prints, for each error: the two
# answers, the failed reads, the files beside the store (none kept aside),
# whether the note is stored, and the lines of the log about damage (none),
# reads that failed, and the walk over every page.
#
# With PAGES=interior, the page that fails is one level up in the middle of
# the contacts' tree of three levels (neither its root nor a leaf), over a
# store of CONTACTS contacts (6,000 by default); a third run fails it with EIO
# while a leaf of the contacts' sync id index is overwritten with garbage
# bytes as well, which the walk finds and names.
#
#   bench/unreadable_pages.sh [BUILD_DIR]
#   PAGES=interior bench/unreadable_pages.sh [BUILD_DIR]
#
# BUILD_DIR (default build-bench) holds `quillmere` and `bench/cold_store_bench`.
# Needs gcc, sqlite3, curl, unshare and ip.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
port=23816
unreadable=${UNREADABLE:-25}
pages=${PAGES:-leaves}

if [ "${1:-}" = "--inside" ]; then
    build=$2 work=$3 err=$4 ranges=$5 event=$6 contact=$7 store=$8 run=$9
    ip link set lo up
    data="$XDG_DATA_HOME/Quillmere/com.quillmere.mac"
    rm -rf "$data" "$XDG_CONFIG_HOME/Quillmere"
    mkdir -p "$data" "$XDG_CONFIG_HOME/Quillmere"
    printf '[General]\nmcpServerEnabled=true\nstoreResetV1=true\n' >"$XDG_CONFIG_HOME/Quillmere/com.quillmere.mac.conf"
    cp "$store" "$data/QuillmereMac.store"
    start=$(date +%s)
    QMF_UNTIL=$((start + unreadable)) QMF_RANGES=$ranges QMF_ERRNO=$err QMF_LOG="$work/fails-$run" \
        LD_PRELOAD="$work/preload.so" QT_QPA_PLATFORM=offscreen "$build/quillmere" >"$work/app-$run.log" 2>&1 &
    app=$!
    sleep $((unreadable + 15))
    session=
    post() {
        curl -s -m 60 -D "${2:-/dev/null}" -H 'Content-Type: application/json' \
            -H 'Accept: application/json, text/event-stream' ${session:+-H "Mcp-Session-Id: $session"} \
            --data-binary "$1" "http://127.0.0.1:$port/mcp"
    }
    post '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"unreadable-pages"}}}' \
        "$work/headers" >/dev/null
    session=$(awk -F': *' 'tolower($1) == "mcp-session-id" { gsub("\r", "", $2); print $2 }' "$work/headers")
    post '{"jsonrpc":"2.0","method":"notifications/initialized"}' >/dev/null
    echo "read:  $(post "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"list_contacts\",\"arguments\":{\"event_id\":\"$event\",\"limit\":1}}}" | head -c 160)"
    echo "write: $(post "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"create_note\",\"arguments\":{\"contact_id\":\"$contact\",\"text\":\"Read again\"}}}" | head -c 160)"
    kill -TERM "$app"
    status=0
    wait "$app" || status=$?
    echo "ended with status $status"
    echo "failed reads: $(wc -l <"$work/fails-$run" 2>/dev/null || echo 0), the last $(( $(tail -1 "$work/fails-$run" | cut -d' ' -f1) - start )) s after the start"
    echo "files beside the store: $(ls "$data" | tr '\n' ' ')"
    echo "note stored: $(sqlite3 "$data/QuillmereMac.store" "SELECT count(*) FROM ContactNote WHERE textContent = 'Read again'")"
    echo "log lines naming damage: $(grep -c 'damaged' "$work/app-$run.log" || true)"
    grep -E 'could not read|not taken for damage|could not be read|found nothing|is damaged' "$work/app-$run.log" \
        | sed -E 's/in [0-9]+ ms/in N ms/; s#/tmp/[^ ]*/QuillmereMac.store#…/QuillmereMac.store#g' | sort | uniq -c | head -8
    exit 0
fi

build=$(cd "${1:-$here/build-bench}" && pwd)
for tool in gcc sqlite3 curl unshare ip; do
    command -v "$tool" >/dev/null || { echo "unreadable_pages: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -shared -fPIC -O2 -o "$work/preload.so" "$here/bench/unreadable_pages_preload.c" -ldl
contacts=${CONTACTS:-$( [ "$pages" = interior ] && echo 6000 || echo 50000 )}
"$build/bench/cold_store_bench" --contacts="$contacts" --write-store="$work/store" >/dev/null
look() { sqlite3 "file:$1?immutable=1" "$2"; }
page_size=$(look "$work/store" "PRAGMA page_size")
middle_leaf() {
    look "$work/store" "SELECT pageno FROM dbstat WHERE name = '$1' AND pagetype = 'leaf' ORDER BY path LIMIT 1 OFFSET
          (SELECT count(*) / 2 FROM dbstat WHERE name = '$1' AND pagetype = 'leaf')"
}
range() { echo "$(( ($1 - 1) * page_size )):$page_size"; }
event=$(look "$work/store" "SELECT id FROM Event LIMIT 1")
contact=$(look "$work/store" "SELECT id FROM Contact LIMIT 1")
echo "store: $contacts contacts, $(look "$work/store" 'PRAGMA page_count') pages of $page_size bytes"
echo "machine: $(nproc) cores; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
inside() { # error store run
    unshare -rn bash "$here/tests/support/with-keyring.sh" bash "$here/bench/unreadable_pages.sh" --inside \
        "$build" "$work" "$1" "$ranges" "$event" "$contact" "$2" "$3" 2>&1 | grep -v '^dbus-daemon'
}
if [ "$pages" = interior ]; then
    # One level below the root, in the middle; and a leaf of another tree.
    interior=$(look "$work/store" "SELECT pageno FROM dbstat WHERE name = 'Contact' AND pagetype = 'internal'
                   AND length(path) = 5 ORDER BY path LIMIT 1 OFFSET (SELECT count(*) / 2 FROM dbstat
                   WHERE name = 'Contact' AND pagetype = 'internal' AND length(path) = 5)")
    garbage=$(middle_leaf Contact_syncID)
    ranges=$(range "$interior")
    cp "$work/store" "$work/store-garbage"
    head -c "$page_size" /dev/zero | tr '\0' '\245' |
        dd of="$work/store-garbage" bs="$page_size" seek=$((garbage - 1)) conv=notrunc status=none
    echo "unreadable: page $interior of Contact, one level below its root" \
         "($(look "$work/store" "SELECT count(*) FROM dbstat WHERE name = 'Contact' AND pagetype = 'internal'") interior pages)"
    echo "== ESTALE, unreadable for ${unreadable} s from before the start"
    inside 116 "$work/store" estale
    echo "== EIO, unreadable for ${unreadable} s from before the start"
    inside 5 "$work/store" eio
    echo "== EIO, unreadable for ${unreadable} s from before the start; page $garbage (a leaf of Contact_syncID) overwritten"
    inside 5 "$work/store-garbage" garbage
    exit 0
fi
ranges=
for tree in Contact Contact_unique_id; do
    page=$(middle_leaf "$tree")
    echo "unreadable: page $page of $tree"
    ranges="$ranges${ranges:+,}$(range "$page")"
done
for err in 116 5; do
    echo "== $( [ "$err" = 116 ] && echo ESTALE || echo EIO ), unreadable for ${unreadable} s from before the start"
    inside "$err" "$work/store" "$err"
done
