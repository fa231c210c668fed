#!/usr/bin/env bash
# Runs a command in a mount namespace of its own, where it may mount file
# systems that nothing outside sees (they go with it): as root, a mount
# namespace alone; otherwise, as a user mapped to root in a user namespace of
# its own as well.
#   tests/support/in-own-mount-namespace.sh COMMAND [ARGS...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
if [ "$(id -u)" = 0 ]; then exec unshare --mount "$@"; fi
exec unshare --map-root-user --mount "$@"
