#!/usr/bin/env bash
# Builds and starts the application. Without a display it runs under a
# virtual one (Xvfb), so that its local services still serve.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)" --target quillmere

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a ./build/quillmere "$@"
fi
exec ./build/quillmere "$@"
