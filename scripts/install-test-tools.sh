#!/usr/bin/env bash
# Installs the tools the test suite and the benchmarks use beside the Debian
# packages of install-deps.sh: wrk, curl and jq (from Debian, for
# bench/mcp_sdk_side_by_side.sh), the sqlite3 shell (another program that
# holds a store in the store tests; they skip that case without it) and the
# official MCP SDK (from the npm
# registry), whose client talks to our MCP server in one test and whose
# server stands beside ours in that benchmark. Idempotent; without npm the
# test that needs the SDK is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/apt-packages.sh
install_missing_packages wrk curl jq sqlite3 \
  || echo "could not install wrk, curl, jq and sqlite3: the side-by-side MCP benchmark and the locked-store tests need them"

folder=.cache/mcp-sdk-client
if [ -f "$folder/node_modules/@modelcontextprotocol/sdk/package.json" ]; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "npm not found: the MCP SDK client test will be skipped"
  exit 0
fi
mkdir -p "$folder"
printf '{"private":true,"type":"module"}\n' > "$folder/package.json"
(cd "$folder" && npm install --no-audit --no-fund --loglevel=error @modelcontextprotocol/sdk@1.32.2) \
  || echo "could not install the MCP SDK client: its test will be skipped"
