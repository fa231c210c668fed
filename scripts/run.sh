#!/usr/bin/env bash
# Builds and starts the application. Without a display it runs under a
# virtual one (Xvfb), so that its local services still serve; there being no
# desktop keyring either, it then gets a private D-Bus session with a
# throwaway keyring (unlocked with a random password, removed on exit), so
# this machine's identity and a pairing bond last for that run only.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--headless-session" ]; then
  shift
  keyring_data=$(mktemp -d)
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  export XDG_RUNTIME_DIR="$runtime"
  password=$(head -c 24 /dev/urandom | base64)
  printf '%s' "$password" | XDG_DATA_HOME="$keyring_data" gnome-keyring-daemon --foreground --unlock \
      --components=secrets >/dev/null 2>"$runtime/keyring.log" &
  keyring_pid=$!
  unset password
  trap 'kill "$keyring_pid" 2>/dev/null || true; wait "$keyring_pid" 2>/dev/null || true; rm -rf "$keyring_data" "$runtime"' EXIT
  for _ in $(seq 1 100); do
    # Ask the service only once the daemon owns its name (asking earlier
    # would start a second daemon).
    if dbus-send --session --print-reply --reply-timeout=2000 --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' &&
       dbus-send --session --print-reply --reply-timeout=2000 --dest=org.freedesktop.secrets /org/freedesktop/secrets \
         org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q '/collection/login'; then
      break
    fi
    kill -0 "$keyring_pid" 2>/dev/null || break
    sleep 0.1
  done
  status=0
  xvfb-run -a ./build/quillmere "$@" || status=$?
  exit "$status"
fi

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)" --target quillmere

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec dbus-run-session -- bash "$0" --headless-session "$@"
fi
exec ./build/quillmere "$@"
