// Drives the Quillmere MCP server with the official MCP TypeScript SDK:
// once over Streamable HTTP, once through the bridge script over stdio.
// Prints one JSON line per transport and exits non-zero on the first failure.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const port = process.env.QUILLMERE_MCP_PORT;
const bridge = process.env.QUILLMERE_MCP_BRIDGE;

function check(condition, message) {
  if (!condition) throw new Error(message);
}

function textOf(result) {
  check(!result.isError, `tool failed: ${JSON.stringify(result)}`);
  check(result.content?.length === 1 && result.content[0].type === 'text', `unexpected content: ${JSON.stringify(result)}`);
  return JSON.parse(result.content[0].text);
}

async function exercise(label, transport) {
  const client = new Client({ name: `sdk-test-${label}`, version: '1.0.0' });
  await client.connect(transport);
  check(client.getServerVersion()?.name === 'Quillmere MCP', 'server name');

  const { tools } = await client.listTools();
  check(tools.length === 16, `expected 16 tools, got ${tools.length}`);
  check(tools[0].name === 'list_events' && tools[15].name === 'update_opportunity', 'tool order');

  const events = textOf(await client.callTool({ name: 'list_events', arguments: {} }));
  const summit = events.find((e) => e.name === 'Web Summit');
  check(summit && summit.contact_count === 2, `list_events: ${JSON.stringify(events)}`);

  const found = textOf(await client.callTool({ name: 'search_contacts', arguments: { query: 'lovelace' } }));
  check(found.length === 1 && found[0].event_id === summit.id, `search_contacts: ${JSON.stringify(found)}`);

  const contact = textOf(await client.callTool({ name: 'get_contact', arguments: { contact_id: found[0].id } }));
  check(contact.first_name === 'Ada' && contact.company === 'Acme Corp', `get_contact: ${JSON.stringify(contact)}`);

  const created = textOf(await client.callTool({
    name: 'create_note',
    arguments: { contact_id: contact.id, text: `Written over ${label}` },
  }));
  check(created.success === true && /^[0-9A-F-]{36}$/.test(created.noteId), `create_note: ${JSON.stringify(created)}`);

  const notes = textOf(await client.callTool({ name: 'list_notes', arguments: { contact_id: contact.id } }));
  check(notes.some((n) => n.id === created.noteId && n.content === `Written over ${label}`), 'note listed');

  const missing = await client.callTool({ name: 'get_contact', arguments: { contact_id: 'nope' } });
  check(missing.isError === true && missing.content[0].text === '{"error":"contact_id is required"}', 'tool error');

  await client.close();
  return { label, tools: tools.length, events: events.length, noteId: created.noteId };
}

try {
  const url = new URL(`http://127.0.0.1:${port}/mcp`);
  console.log(JSON.stringify(await exercise('http', new StreamableHTTPClientTransport(url))));
  console.log(JSON.stringify(await exercise('stdio', new StdioClientTransport({
    command: process.execPath,
    args: [bridge],
    env: { QUILLMERE_MCP_PORT: String(port) },
    stderr: 'inherit',
  }))));
  process.exit(0);
} catch (error) {
  console.error(`sdk-client: ${error?.stack ?? error}`);
  process.exit(1);
}
