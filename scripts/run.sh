#!/usr/bin/env bash
# Builds and starts the application. Without a display it runs under a
# virtual one (Xvfb), so that its local services still serve; there being no
# desktop session either, it then gets a private D-Bus session and a
# throwaway keyring (unlocked with a random password, removed on exit), so
# this machine's identity and a pairing bond last for that run only. All of
# it stops when the application ends or the script is interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)" --target quillmere

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/quillmere "$@"
fi

runtime=$(mktemp -d)
keyring_data=$(mktemp -d)
chmod 700 "$runtime"
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
  rm -rf "$runtime" "$keyring_data"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export XDG_RUNTIME_DIR="$runtime"

# The virtual display, on the first free display number.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$runtime/display" 2>"$runtime/xvfb.log" &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$runtime/display" ] && break; sleep 0.05; done
[ -s "$runtime/display" ] || { echo "run.sh: Xvfb did not start" >&2; cat "$runtime/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$runtime/display")"

# A private session bus and a keyring on it.
eval "$(dbus-launch --sh-syntax)"
password=$(head -c 24 /dev/urandom | base64)
printf '%s' "$password" | XDG_DATA_HOME="$keyring_data" gnome-keyring-daemon --foreground --unlock \
    --components=secrets >/dev/null 2>"$runtime/keyring.log" &
pids+=($!)
unset password
for _ in $(seq 1 100); do
  # Ask the service only once the daemon owns its name (asking earlier
  # would start a second daemon).
  if dbus-send --session --print-reply --reply-timeout=2000 --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' &&
     dbus-send --session --print-reply --reply-timeout=2000 --dest=org.freedesktop.secrets /org/freedesktop/secrets \
       org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q '/collection/login'; then
    break
  fi
  sleep 0.1
done

./build/quillmere "$@" &
pids+=($!)
status=0
wait "${pids[-1]}" || status=$?
exit "$status"
