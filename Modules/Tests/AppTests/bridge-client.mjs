// An MCP client on the protocol's official SDK that starts the installed "quorvex-mcp" launcher as
// its stdio server, as a desktop MCP client does: connects (the SDK runs the initialize handshake),
// lists the tools, calls "echo", closes, and prints what it saw, with the launcher's exit, as one
// JSON line.
// Usage: node bridge-client.mjs <launcher path>
import { Client } from "../../../ThirdParty/npm/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js";
import { StdioClientTransport } from "../../../ThirdParty/npm/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js";

const transport = new StdioClientTransport({ command: process.argv[2], args: [], stderr: "inherit" });
const client = new Client({ name: "bridge-client", version: "1.0.0" }, { capabilities: {} });
await client.connect(transport);
const launcher = transport._process;
const seen = {
  server: client.getServerVersion(),
  tools: (await client.listTools()).tools.map((tool) => tool.name),
  call: await client.callTool({ name: "echo", arguments: { path: "a b/c", text: "é\n" } }),
};
const started = Date.now();
await client.close();
// The launcher ends by itself once its input is closed; the SDK would signal it after 2 s.
seen.exit = { code: launcher.exitCode, signal: launcher.signalCode, quick: Date.now() - started < 2000 };
console.log(JSON.stringify(seen));
