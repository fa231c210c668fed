#!/usr/bin/env bash
# Builds the application and its tests, then runs the whole suite twice:
# once in a normal build and once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/install-test-tools.sh

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
export QT_QPA_PLATFORM=offscreen

# Line tables are all the debug information a failure's backtrace needs
# (-g1 instead of -g: less compile time and far smaller
# objects). A new compiler warning fails the build. Batches of sixteen
# files: fewer, larger translation units cost less to compile from nothing.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_TESTS=ON -DQM_WERROR=ON \
  -DQM_UNITY_BATCH_SIZE=16 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --timeout 300

# The sanitizer build stays at -O0: at -O1 GCC 12 with the sanitizers warns of
# possibly uninitialised values inside std::variant, std::vector and Qt's
# array data (-Wmaybe-uninitialized), which -Werror turns into errors.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_BUILD_TESTS=ON -DQM_SANITIZE=ON -DQM_WERROR=ON \
  -DQM_UNITY_BATCH_SIZE=16 -DCMAKE_CXX_FLAGS_DEBUG="-g1"
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --timeout 600
