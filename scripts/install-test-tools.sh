#!/usr/bin/env bash
# Installs the tools the test suite and the benchmarks use beside the Debian
# packages of install-deps.sh: wrk, curl and jq (from Debian, for
# bench/mcp_sdk_side_by_side.sh) and the official MCP SDK (from the npm
# registry), whose client talks to our MCP server in one test and whose
# server stands beside ours in that benchmark. Idempotent; without npm the
# test that needs the SDK is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

tools=(wrk curl jq)
missing=()
for p in "${tools[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
    || echo "could not install ${missing[*]}: the side-by-side MCP benchmark needs them"
fi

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
