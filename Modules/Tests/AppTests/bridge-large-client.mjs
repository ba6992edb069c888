// An MCP client on the protocol's official SDK that starts the installed "quorvex-mcp" launcher as its
// stdio server and asks for answers larger than the server keeps queued for a client: two calls of the
// test tool "fill" at once, then "echo". Prints the texts' lengths and the echo as one JSON line.
// Usage: node bridge-large-client.mjs <launcher path> <bytes>
import { Client } from "../../../ThirdParty/npm/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js";
import { StdioClientTransport } from "../../../ThirdParty/npm/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js";

const bytes = Number(process.argv[3]);
const transport = new StdioClientTransport({ command: process.argv[2], args: [], stderr: "inherit" });
const client = new Client({ name: "bridge-large-client", version: "1.0.0" }, { capabilities: {} });
await client.connect(transport);
const options = { timeout: 120000 };
const fills = await Promise.all([1, 2].map(() => client.callTool({ name: "fill", arguments: { bytes } }, undefined, options)));
const seen = {
  lengths: fills.map((result) => result.content[0].text.length),
  echo: (await client.callTool({ name: "echo", arguments: { after: true } })).content[0].text,
};
await client.close();
console.log(JSON.stringify(seen));
