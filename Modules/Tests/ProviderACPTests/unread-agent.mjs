// A misbehaving agent written without the SDK: it answers "initialize" and "session/new", then stops
// reading its standard input for good while it stays alive. With QUORVEX_ACP_READS=n it then asks
// for n reads of QUORVEX_ACP_READ_PATH at once, answers it will never collect.
import readline from "node:readline";

const reads = Number(process.env.QUORVEX_ACP_READS ?? "0");
const send = (message) => process.stdout.write(JSON.stringify({ jsonrpc: "2.0", ...message }) + "\n");
const lines = readline.createInterface({ input: process.stdin });
lines.on("line", (line) => {
  const message = JSON.parse(line);
  if (message.method === "initialize") {
    send({ id: message.id, result: { protocolVersion: 1, agentCapabilities: {}, authMethods: [] } });
  } else if (message.method === "session/new") {
    send({ id: message.id, result: { sessionId: "session-1" } });
    lines.close();
    process.stdin.pause();
    process.stdin.removeAllListeners("data");
    process.stderr.write("stopped reading\n");
    for (let i = 0; i < reads; ++i) {
      send({ id: 1000 + i, method: "fs/read_text_file", params: { sessionId: "session-1", path: process.env.QUORVEX_ACP_READ_PATH } });
    }
  }
});
setInterval(() => {}, 1 << 30);
