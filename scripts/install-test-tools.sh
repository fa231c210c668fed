#!/usr/bin/env bash
# Installs the tools the test suite uses beside the Debian packages: the
# official MCP SDK client (from the npm registry) that talks to our MCP server
# in one test. Idempotent; without npm the test that needs it is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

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
