#!/usr/bin/env bash
# Runs a command against a throwaway gnome-keyring: a private D-Bus session,
# HOME and the XDG folders in a temporary folder, the login keyring created
# and unlocked with a random password. Fails when the keyring cannot start.
#   tests/support/with-keyring.sh COMMAND [ARGS...]
set -euo pipefail

if [ "${1:-}" != "--inside-session" ]; then
    [ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
    for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
        command -v "$tool" >/dev/null || { echo "with-keyring: $tool is not installed" >&2; exit 1; }
    done
    source "$(dirname "${BASH_SOURCE[0]}")/private-home.sh"
    status=0
    dbus-run-session -- bash "${BASH_SOURCE[0]}" --inside-session "$@" || status=$?
    exit "$status"
fi
shift

bus_call() {
    dbus-send --session --print-reply --reply-timeout=2000 "$@" 2>/dev/null
}

password=$(head -c 24 /dev/urandom | base64)
printf '%s' "$password" | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$XDG_RUNTIME_DIR/keyring.env" 2>"$XDG_RUNTIME_DIR/keyring.log" &
keyring_pid=$!
unset password
trap 'kill "$keyring_pid" 2>/dev/null || true; wait "$keyring_pid" 2>/dev/null || true' EXIT

# Wait until the daemon owns the Secret Service name (asking the service
# itself earlier would start a second daemon) and the login collection,
# made by --unlock, is the default.
ready=0
for _ in $(seq 1 100); do
    if ! kill -0 "$keyring_pid" 2>/dev/null; then
        break
    fi
    if bus_call --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.secrets | grep -q 'boolean true' &&
       bus_call --dest=org.freedesktop.secrets /org/freedesktop/secrets \
            org.freedesktop.Secret.Service.ReadAlias string:default | grep -q '/collection/login'; then
        ready=1
        break
    fi
    sleep 0.1
done
if [ "$ready" != 1 ]; then
    echo "with-keyring: gnome-keyring-daemon did not provide an unlocked default collection" >&2
    cat "$XDG_RUNTIME_DIR/keyring.log" >&2 || true
    exit 1
fi

# Tells the tests that they run against this throwaway keyring.
export QM_TEST_KEYRING_HOME="$HOME"
status=0
"$@" || status=$?
exit "$status"
