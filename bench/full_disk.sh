#!/usr/bin/env bash
# The built program on a disk that fills up while the phone sends, ended by
# SIGTERM, by SIGKILL, and left running for a 1 MB image (see
# bench/full_disk_phone.cpp for each case and what it prints). Each case runs
# in a mount and network namespace of its own (unshare -mn as root, -rmn
# with a user namespace otherwise, where Avahi may not start: small
# tmpfs file systems over the data and documents folders, only a loopback),
# a private D-Bus session with a throwaway keyring and HOME
# (tests/support/with-keyring.sh), a virtual display (Xvfb) and the
# accessibility bus, through which the Reconnect button is pressed.
#
#   bench/full_disk.sh [BUILD_DIR] [CASES]
#
# BUILD_DIR (default build-bench) holds `quillmere` and
# `bench/full_disk_phone`; CASES (default "term kill image"), each one of
# full_disk_phone's cases or a group of them: held (held-kill held-term
# held-open), damagedlist (damaged-empty damaged-short1 damaged-zeroboth
# damaged-cutnewest damaged-oldcut), intake (intake-merges intake-deltas
# intake-new400 intake-new1200); fulldisk400 and journaldate are one case
# each. Each case is stopped after 10 minutes at most (the intake cases
# after 30).
# Needs unshare, ip, Xvfb, dbus-daemon, avahi-daemon, gnome-keyring and
# python3 with the AT-SPI bindings (gir1.2-atspi-2.0, python3-gi).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--inside" ]; then
    build=$2 work=$3 case=$4
    ip link set lo up
    mkdir -p "$XDG_CONFIG_HOME/Quillmere"
    printf '[General]\nstoreResetV1=true\n' >"$XDG_CONFIG_HOME/Quillmere/com.quillmere.mac.conf"
    Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$work/display-$case" 2>"$work/xvfb-$case.log" &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null || true' EXIT
    for _ in $(seq 1 50); do [ -s "$work/display-$case" ] && break; sleep 0.1; done
    export DISPLAY=":$(cat "$work/display-$case")"
    status=0
    "$build/bench/full_disk_phone" --app="$build/quillmere" --press="$here/bench/press_button.py" \
        --work="$work" --case="$case" || status=$?
    echo "case $case ended with status $status"
    exit 0
fi

build=$(cd "${1:-$here/build-bench}" && pwd)
cases=${2:-term kill image}
for tool in unshare ip Xvfb dbus-daemon avahi-daemon gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "full_disk: $tool is not installed" >&2; exit 1; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' ||
    { echo "full_disk: python3's AT-SPI bindings are not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "machine: $(nproc) cores; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
# Avahi's daemon makes its runtime folder for a user of its own, which a
# user namespace mapping one user has not: as root, the namespaces are made
# without one.
namespaces=-rmn
[ "$(id -u)" = 0 ] && namespaces=-mn
expanded=
for case in $cases; do
    case $case in
    held) expanded="$expanded held-kill held-term held-open" ;;
    damagedlist) expanded="$expanded damaged-empty damaged-short1 damaged-zeroboth damaged-cutnewest damaged-oldcut" ;;
    intake) expanded="$expanded intake-merges intake-deltas intake-new400 intake-new1200" ;;
    *) expanded="$expanded $case" ;;
    esac
done
for case in $expanded; do
    echo "== $case"
    status=0
    limit=600
    case $case in intake-*) limit=1800 ;; esac
    timeout -k 10 $limit unshare $namespaces bash "$here/tests/support/with-keyring.sh" bash "$here/bench/full_disk.sh" \
        --inside "$build" "$work" "$case" 2>&1 | grep -v -e '^dbus-daemon' -e 'SpiRegistry' || status=${PIPESTATUS[0]}
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then echo "verdict: NOT MEASURED ($case stopped after $((limit / 60)) minutes)"; fi
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
