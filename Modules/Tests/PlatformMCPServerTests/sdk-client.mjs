// An MCP client on the protocol's official SDK, reaching the server's socket through a transport of
// its own (newline-delimited JSON-RPC). Connects (the SDK runs the initialize handshake), lists the
// tools, pings, calls the tool "echo" and prints what it saw as one JSON line.
// Usage: node sdk-client.mjs <socket path>
import net from "node:net";
import { Client } from "../../../ThirdParty/npm/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js";

class SocketTransport {
  constructor(path) {
    this.path = path;
    this.pending = "";
  }

  async start() {
    this.socket = await new Promise((resolve, reject) => {
      const socket = net.connect(this.path, () => resolve(socket));
      socket.once("error", reject);
    });
    this.socket.setEncoding("utf8");
    this.socket.on("data", (chunk) => {
      this.pending += chunk;
      for (let end = this.pending.indexOf("\n"); end >= 0; end = this.pending.indexOf("\n")) {
        const line = this.pending.slice(0, end);
        this.pending = this.pending.slice(end + 1);
        if (line.trim() !== "") this.onmessage?.(JSON.parse(line));
      }
    });
    this.socket.on("close", () => this.onclose?.());
    this.socket.on("error", (error) => this.onerror?.(error));
  }

  async send(message) {
    this.socket.write(JSON.stringify(message) + "\n");
  }

  async close() {
    this.socket.end();
  }
}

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
