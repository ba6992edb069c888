// The transport the SDK clients of these tests use to reach the server's socket: newline-delimited
// JSON-RPC over a UNIX socket, in the SDK's transport shape (start, send, close, onmessage, onclose,
// onerror).
import net from "node:net";

export class SocketTransport {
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
