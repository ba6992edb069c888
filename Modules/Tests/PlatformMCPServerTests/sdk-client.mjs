// An MCP client on the protocol's official SDK, reaching the server's socket through the tests' socket
// transport (newline-delimited JSON-RPC). Connects (the SDK runs the initialize handshake), lists the
// tools, pings, calls the tool "echo" and prints what it saw as one JSON line.
// Usage: node sdk-client.mjs <socket path>
import { Client } from "../../../ThirdParty/npm/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js";
import { SocketTransport } from "./sdk-socket-transport.mjs";

const client = new Client({ name: "sdk-client", version: "1.0.0" }, { capabilities: {} });
await client.connect(new SocketTransport(process.argv[2]));
const seen = {
  server: client.getServerVersion(),
  capabilities: client.getServerCapabilities(),
  instructionsStart: client.getInstructions()?.slice(0, 33),
  tools: (await client.listTools()).tools.map((tool) => tool.name),
  ping: await client.ping(),
  call: await client.callTool({ name: "echo", arguments: { path: "a/b" } }),
};
console.log(JSON.stringify(seen));
await client.close();
