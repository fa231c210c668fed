// The official MCP TypeScript SDK's Streamable HTTP server (stateless, JSON
// responses, as the SDK's own stateless example sets it up) serving one tool,
// list_contacts, that answers with the same 100 rows as the application.
// The rows come from the application's own answer (ANSWER_FILE: the body of
// one tools/call response); the tool turns them into text on every call.
// Listens on 127.0.0.1 only and prints "port P same-text yes|no".
import { readFileSync } from 'node:fs';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { createMcpExpressApp } from '@modelcontextprotocol/sdk/server/express.js';
import * as z from 'zod/v4';

const answer = JSON.parse(readFileSync(process.env.ANSWER_FILE, 'utf8'));
const text = answer.result.content[0].text;
const rows = JSON.parse(text);

function makeServer() {
  const server = new McpServer({ name: 'sdk-reference', version: '1.0.0' });
  server.registerTool('list_contacts', {
    description: 'Lists the contacts of an event.',
    inputSchema: { event_id: z.string(), limit: z.number().optional() },
  }, async ({ limit }) => ({
    content: [{ type: 'text', text: JSON.stringify(rows.slice(0, limit ?? 50)) }],
  }));
  return server;
}

const app = createMcpExpressApp({ host: '127.0.0.1' });
app.post('/mcp', async (req, res) => {
  const server = makeServer();
  const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
  res.on('close', () => {
    transport.close();
    server.close();
  });
  await server.connect(transport);
  await transport.handleRequest(req, res, req.body);
});

const listener = app.listen(0, '127.0.0.1', () => {
  const same = JSON.stringify(rows.slice(0, 100)) === text ? 'yes' : 'no';
  console.log(`port ${listener.address().port} same-text ${same}`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), 3600 * 1000).unref();
