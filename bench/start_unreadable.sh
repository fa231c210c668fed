#!/usr/bin/env bash
# The built program started over a store it cannot read for a while, with
# nobody pressing anything, over the 50,000-contact sample store:
#   A  page 1 of the store (its header and schema) fails every read with
#      ESTALE (a stale network handle) from before the start until UNREADABLE
#      seconds after it (20 by default);
#   B  every page of the store fails so, for as long;
#   C  a leaf of the contacts' sync id index (Contact_syncID) is overwritten
#      with garbage bytes, and a leaf in the middle of the contacts' table
#      fails every read with EIO (a failing disk) for LASTING seconds (60);
# and over a 20,000-contact sample store, whose contacts' tree has three
# levels:
#   D  a page one level up in the middle of the contacts' tree (neither its
#      root nor a leaf) fails every read with ESTALE from before the start
#      until UNREADABLE seconds after it;
#   E  the same page fails so for the whole run.
# The reads fail through a pread that fails in their place (LD_PRELOAD,
# bench/unreadable_pages_preload.c). For A, B and D it asks MCP (initialize,
# then tools/call list_events) again and again until it answers (bounded),
# and prints the seconds from the pages reading again to the first answer
# (for D, an answer while the page cannot be read is told apart, and it is
# asked again once the page reads; for E, it asks for 60 s from the start),
# the events listed against the store's count, the files beside the store
# (none kept aside, no "-damaged" note), the lines of the log about damage
# (none), whether the store file is the one it started with, and the status
# after SIGTERM. For C it waits (bounded) until the log tells of damage,
# prints the lines of the walk, of the damage and of the question about it,
# then ends the program with SIGTERM.
# Everything runs in a network namespace of its own (only its loopback), a
# private D-Bus session with a throwaway keyring, and a throwaway HOME.
#
#   bench/start_unreadable.sh [BUILD_DIR]
#   CASES="D E" bench/start_unreadable.sh [BUILD_DIR]     (some of the cases)
#
# BUILD_DIR (default build-bench) holds `quillmere` and `bench/cold_store_bench`.
# Needs gcc, sqlite3, curl, jq, unshare and ip.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
port=23816
unreadable=${UNREADABLE:-20}
lasting=${LASTING:-60}

now() { date +%s.%N; }
seconds() { echo "scale=1; ($2 - $1) / 1" | bc; }

if [ "${1:-}" = "--inside" ]; then
    build=$2 work=$3 case=$4 err=$5 ranges=$6 store=$7 window=$8
    ip link set lo up
    data="$XDG_DATA_HOME/Quillmere/com.quillmere.mac"
    conf="$XDG_CONFIG_HOME/Quillmere/com.quillmere.mac.conf"
    rm -rf "$data" "$XDG_CONFIG_HOME/Quillmere"
    mkdir -p "$data" "$XDG_CONFIG_HOME/Quillmere"
    printf '[General]\nmcpServerEnabled=true\nstoreResetV1=true\n' >"$conf"
    cp "$store" "$data/QuillmereMac.store"
    inode=$(stat -c %i "$data/QuillmereMac.store")
    log="$work/app-$case.log"
    start=$(date +%s)
    readable=$((start + window))
    QMF_UNTIL=$readable QMF_RANGES=$ranges QMF_ERRNO=$err QMF_LOG="$work/fails-$case" \
        LD_PRELOAD="$work/preload.so" QT_QPA_PLATFORM=offscreen "$build/quillmere" >"$log" 2>&1 &
    app=$!
    session=
    post() {
        curl -s -m 10 -D "${2:-/dev/null}" -H 'Content-Type: application/json' \
            -H 'Accept: application/json, text/event-stream' ${session:+-H "Mcp-Session-Id: $session"} \
            --data-binary "$1" "http://127.0.0.1:$port/mcp" 2>/dev/null || true
    }
    # The events in an answer of list_events; empty when it is no answer.
    events_in() {
        jq -r 'select(.result != null and (.result.isError | not)) | .result.content[0].text | fromjson
               | if type == "array" then length elif type == "object" then ([.[] | arrays] | first | length) else empty end' \
            2>/dev/null <<<"$1" || true
    }
    listed= answered_at=
    # Asked every 0.2 s until it answers, until the time given.
    ask() {
        listed= answered_at=
        while [ "$(date +%s)" -lt "$1" ] && kill -0 "$app" 2>/dev/null; do
            session=
            if post '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"start-unreadable"}}}' \
                    "$work/headers" | grep -q '"result"'; then
                session=$(awk -F': *' 'tolower($1) == "mcp-session-id" { gsub("\r", "", $2); print $2 }' "$work/headers")
                post '{"jsonrpc":"2.0","method":"notifications/initialized"}' >/dev/null
                answer=$(post '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_events","arguments":{}}}')
                listed=$(events_in "$answer")
                if [ -n "$listed" ]; then
                    answered_at=$(now)
                    return
                fi
                echo "$answer" | head -c 300 >"$work/last-answer-$case"
            fi
            sleep 0.2
        done
    }
    early=
    case $case in
    A | B) ask $((readable + 60)) ;;
    D)
        ask $((readable + 60))
        # An answer while the page cannot be read is told, and asked again
        # once it reads.
        if [ -n "$answered_at" ] && [ "$(echo "$answered_at < $readable" | bc)" = 1 ]; then
            early="$listed events, $(seconds "$start" "$answered_at") s after the start, while the page could not be read"
            while [ "$(date +%s)" -lt "$readable" ]; do sleep 0.2; done
            ask $((readable + 60))
        fi ;;
    E) ask $((start + 60)) ;;
    esac
    # The walk over every page starts a while after the store opens: its
    # verdict is waited for (at most 60 s after the answer, or, for C, after
    # the pages read again).
    for _ in $(seq 1 600); do
        grep -qE 'The walk over every page of the store (found nothing|is not done)|is damaged \(' "$log" && break
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    sleep 1
    kill -TERM "$app" 2>/dev/null || true
    for _ in $(seq 1 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app" 2>/dev/null && { echo "still running 30 s after SIGTERM: killed"; kill -KILL "$app"; }
    status=0
    wait "$app" || status=$?
    fails=$(wc -l <"$work/fails-$case" 2>/dev/null || echo 0)
    echo "failed reads: $fails$( [ "$fails" -gt 0 ] && echo ", the last $(( $(tail -1 "$work/fails-$case" | cut -d' ' -f1) - start )) s after the start")"
    [ -n "$early" ] && echo "an answer of list_events before the page read again: $early"
    case $case in
    A | B | D)
        if [ -n "$answered_at" ]; then
            echo "first answer of list_events: $(seconds "$readable" "$answered_at") s after the pages read again ($(seconds "$start" "$answered_at") s after the start)"
        else
            echo "no answer of list_events within 60 s of the pages reading again; the last: $(cat "$work/last-answer-$case" 2>/dev/null)"
        fi ;;
    E)
        if [ -n "$answered_at" ]; then
            echo "first answer of list_events: $(seconds "$start" "$answered_at") s after the start, the page unreadable throughout"
        else
            echo "no answer of list_events within 60 s of the start; the last: $(cat "$work/last-answer-$case" 2>/dev/null)"
        fi ;;
    esac
    [ "$case" != C ] &&
        echo "events listed: ${listed:-none}; in the store: $(sqlite3 "file:$data/QuillmereMac.store?mode=ro" 'SELECT count(*) FROM Event')"
    echo "the store file: $( [ "$(stat -c %i "$data/QuillmereMac.store" 2>/dev/null)" = "$inode" ] && echo "the one it started with" || echo "not the one it started with")"
    echo "ended with status $status after SIGTERM"
    echo "files beside the store: $(ls -A "$data" | tr '\n' ' ')"
    echo "note of damage: $( [ -e "$data/QuillmereMac.store-damaged" ] && echo "QuillmereMac.store-damaged" || echo none)$(grep -qi damage "$conf" && echo "; one in the settings")"
    echo "log lines naming damage: $(grep -i 'damage' "$log" | grep -vc 'not taken for damage' || true)"
    echo "-- the log on the store's opening, its reads, the walk and damage (repeats counted):"
    grep -E 'cannot be opened|opened on trying again|could not read|not taken for damage|could not be read|walk over every page|damage|is damaged|kept as|kept aside|Signal [0-9]+|Ending|Not ending' "$log" \
        | sed -E 's/in [0-9]+ ms/in N ms/; s#/tmp/[^ ]*/QuillmereMac.store#…/QuillmereMac.store#g' | uniq -c | head -20 | cut -c1-600
    exit 0
fi

build=$(cd "${1:-$here/build-bench}" && pwd)
for tool in gcc sqlite3 curl jq unshare ip bc; do
    command -v "$tool" >/dev/null || { echo "start_unreadable: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -shared -fPIC -O2 -o "$work/preload.so" "$here/bench/unreadable_pages_preload.c" -ldl
"$build/bench/cold_store_bench" --contacts=50000 --write-store="$work/store" >/dev/null
look() { sqlite3 "file:$1?immutable=1" "$2"; }
page_size=$(look "$work/store" "PRAGMA page_size")
pages=$(look "$work/store" "PRAGMA page_count")
middle_leaf() {
    look "$work/store" "SELECT pageno FROM dbstat WHERE name = '$1' AND pagetype = 'leaf' ORDER BY path LIMIT 1 OFFSET
          (SELECT count(*) / 2 FROM dbstat WHERE name = '$1' AND pagetype = 'leaf')"
}
# C: a leaf of the sync id index overwritten with garbage (0xA5 throughout:
# no kind of page), and a leaf of the contacts' table that cannot be read.
garbage=$(middle_leaf Contact_syncID)
contact_leaf=$(middle_leaf Contact)
cp "$work/store" "$work/store-C"
head -c "$page_size" /dev/zero | tr '\0' '\245' |
    dd of="$work/store-C" bs="$page_size" seek=$((garbage - 1)) conv=notrunc status=none
# D and E: a page one level below the root of the contacts' tree, in the
# middle, of a store of 20,000 contacts.
"$build/bench/cold_store_bench" --contacts=20000 --write-store="$work/store-20k" >/dev/null
interior=$(look "$work/store-20k" "SELECT pageno FROM dbstat WHERE name = 'Contact' AND pagetype = 'internal'
               AND length(path) = 5 ORDER BY path LIMIT 1 OFFSET (SELECT count(*) / 2 FROM dbstat
               WHERE name = 'Contact' AND pagetype = 'internal' AND length(path) = 5)")
echo "store: $pages pages of $page_size bytes, $(look "$work/store" 'SELECT count(*) FROM Contact') contacts, $(look "$work/store" 'SELECT count(*) FROM Event') events"
echo "store of D and E: $(look "$work/store-20k" 'PRAGMA page_count') pages of $page_size bytes, 20000 contacts, $(look "$work/store-20k" 'SELECT count(*) FROM Event') events"
echo "machine: $(nproc) cores; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for case in ${CASES:-A B C D E}; do
    case $case in
    A) err=116 window=$unreadable ranges="0:$page_size"
       echo "== A: page 1 unreadable (ESTALE) from before the start until ${unreadable} s after" ;;
    B) err=116 window=$unreadable ranges="0:$((pages * page_size))"
       echo "== B: every page unreadable (ESTALE) from before the start until ${unreadable} s after" ;;
    C) err=5 window=$lasting ranges="$(( (contact_leaf - 1) * page_size )):$page_size"
       echo "== C: page $garbage (a leaf of Contact_syncID) overwritten with garbage; page $contact_leaf (a leaf of Contact) unreadable (EIO) for ${lasting} s" ;;
    D) err=116 window=$unreadable ranges="$(( (interior - 1) * page_size )):$page_size"
       echo "== D: page $interior (of Contact, one level below its root) unreadable (ESTALE) from before the start until ${unreadable} s after" ;;
    E) err=116 window=1000000 ranges="$(( (interior - 1) * page_size )):$page_size"
       echo "== E: page $interior (of Contact, one level below its root) unreadable (ESTALE) for the whole run" ;;
    esac
    store=$work/store
    [ "$case" = C ] && store=$work/store-C
    [ "$case" = D ] || [ "$case" = E ] && store=$work/store-20k
    unshare -rn bash "$here/tests/support/with-keyring.sh" bash "$here/bench/start_unreadable.sh" --inside \
        "$build" "$work" "$case" "$err" "$ranges" "$store" "$window" 2>&1 | grep -v '^dbus-daemon'
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
