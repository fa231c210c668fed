#!/usr/bin/env node
// Connects a desktop AI assistant to Quillmere's local MCP server.
//
// The assistant starts this script with `node` and speaks MCP's stdio
// transport to it: one JSON-RPC message (or batch) per line on standard input,
// the answers one per line on standard output. Each message is posted to
// http://127.0.0.1:23816/mcp, one at a time and in order, carrying the
// session id that the server handed out with the answer to "initialize".
// When Quillmere is not running (or its MCP server is switched off), every
// request gets a JSON-RPC error that says so. Plain Node.js, no dependencies.
//
// QUILLMERE_MCP_PORT overrides the port (for tests).

import http from 'node:http';
import { createInterface } from 'node:readline';

const HOST = '127.0.0.1';
const PORT = Number.parseInt(process.env.QUILLMERE_MCP_PORT ?? '', 10) || 23816;
const PATH = '/mcp';
const REQUEST_TIMEOUT_MS = 60_000;

const NOT_RUNNING_CODE = -32000;
const TRANSPORT_ERROR_CODE = -32603;

let sessionId = null;
// The assistant's own "initialize", replayed when the server no longer knows
// our session (Quillmere was restarted), so that the assistant notices nothing.
let initializeMessage = null;

function log(text) {
  process.stderr.write(`quillmere-mcp-bridge: ${text}\n`);
}

function writeMessage(message) {
  process.stdout.write(`${typeof message === 'string' ? message : JSON.stringify(message)}\n`);
}

// Posts one body; resolves with { status, headers, body } or rejects with
// the socket error.
function post(body) {
  return new Promise((resolve, reject) => {
    const headers = {
      'Content-Type': 'application/json',
      Accept: 'application/json',
      'Content-Length': Buffer.byteLength(body),
    };
    if (sessionId) headers['Mcp-Session-Id'] = sessionId;
    const request = http.request(
      { host: HOST, port: PORT, path: PATH, method: 'POST', headers, agent: false },
      (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('end', () =>
          resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks).toString('utf8') }));
        response.on('error', reject);
      },
    );
    request.setTimeout(REQUEST_TIMEOUT_MS, () => request.destroy(new Error('the server did not answer in time')));
    request.on('error', reject);
    request.end(body);
  });
}

// The ids of the requests in a message (notifications have none).
function requestIds(parsed) {
  const items = Array.isArray(parsed) ? parsed : [parsed];
  return items
    .filter((m) => m && typeof m === 'object' && m.id !== undefined && m.id !== null && typeof m.method === 'string')
    .map((m) => m.id);
}

function errorReplies(parsed, code, message) {
  const ids = requestIds(parsed);
  const replies = ids.map((id) => ({ jsonrpc: '2.0', id, error: { code, message } }));
  if (parsed === undefined) replies.push({ jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Parse error' } });
  if (replies.length === 0) return;
  if (Array.isArray(parsed)) writeMessage(replies);
  else replies.forEach(writeMessage);
}

function describeHttpFailure(response) {
  let detail = '';
  try {
    const body = JSON.parse(response.body);
    if (body && typeof body.error === 'string') detail = `: ${body.error}`;
  } catch {
    // not JSON; the status says enough
  }
  return `Quillmere's MCP server refused the request (HTTP ${response.status}${detail})`;
}

function notRunningMessage(error) {
  const reason = error && error.code === 'ECONNREFUSED' ? `nothing listens on ${HOST}:${PORT}` : String(error?.message ?? error);
  return `Quillmere is not running or its MCP server is turned off (${reason}). ` +
    'Open Quillmere and turn on the MCP server in Settings > Integrations, then try again.';
}

async function startNewSession() {
  sessionId = null;
  const response = await post(initializeMessage);
  if (response.status !== 200 || !response.headers['mcp-session-id']) return false;
  sessionId = response.headers['mcp-session-id'];
  await post(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }));
  return true;
}

async function forward(line) {
  let parsed;
  try {
    parsed = JSON.parse(line);
  } catch {
    parsed = undefined; // the server answers a parse error; kept for when it cannot
  }
  const isInitialize = parsed && !Array.isArray(parsed) && parsed.method === 'initialize';
  if (isInitialize) {
    initializeMessage = line;
    sessionId = null; // a new initialize starts a new session
  }
  try {
    let response = await post(line);
    if (response.status === 404 && sessionId && initializeMessage && !isInitialize) {
      log('the server no longer knows this session; starting a new one');
      if (await startNewSession()) response = await post(line);
    }
    if (response.headers['mcp-session-id']) sessionId = response.headers['mcp-session-id'];
    if (response.status === 200) {
      if (response.body.length > 0) writeMessage(response.body.replace(/\r?\n/g, ''));
    } else if (response.status !== 202 && response.status !== 204) {
      errorReplies(parsed, TRANSPORT_ERROR_CODE, describeHttpFailure(response));
    }
  } catch (error) {
    errorReplies(parsed, NOT_RUNNING_CODE, notRunningMessage(error));
  }
}

// Messages are forwarded one after the other, in the order they came.
let queue = Promise.resolve();
const input = createInterface({ input: process.stdin, crlfDelay: Infinity });
input.on('line', (line) => {
  if (line.trim().length === 0) return;
  queue = queue.then(() => forward(line));
});
input.on('close', () => {
  queue.then(() => process.exit(0));
});
