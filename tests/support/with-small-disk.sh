#!/usr/bin/env bash
# Runs a command with a small disk it can fill: in a mount namespace of its
# own (as root, or as a user mapped to root in a user namespace of its own),
# a 2 MB tmpfs is mounted under a temporary folder, and QM_TEST_SMALL_DISK
# names it. Nothing outside the namespace sees it; it goes with the command.
#   tests/support/with-small-disk.sh COMMAND [ARGS...]
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
if [ "${QM_SMALL_DISK_NAMESPACE:-}" != "$$" ]; then
    command -v unshare >/dev/null || { echo "with-small-disk: unshare is not installed" >&2; exit 1; }
    if [ "$(id -u)" = 0 ]; then isolate=(unshare --mount); else isolate=(unshare --map-root-user --mount); fi
    # The shell inside knows itself by the pid it is run under (exec keeps it).
    exec "${isolate[@]}" bash -c 'export QM_SMALL_DISK_NAMESPACE=$$; exec bash "$0" "$@"' "$0" "$@"
fi
tmp=$(mktemp -d)
mkdir "$tmp/disk"
mount -t tmpfs -o size=2m,mode=0700 tmpfs "$tmp/disk"
trap 'umount "$tmp/disk" 2>/dev/null || true; rm -rf "$tmp"' EXIT
export QM_TEST_SMALL_DISK="$tmp/disk"
status=0
"$@" || status=$?
exit "$status"
