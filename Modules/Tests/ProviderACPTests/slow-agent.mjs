// A misbehaving agent written without the SDK that reads slowly: it answers "initialize" and
// "session/new", and on "session/prompt" asks for QUORVEX_ACP_READS reads of QUORVEX_ACP_READ_PATH
// at once, then takes QUORVEX_ACP_CHUNK bytes (default 1) of its input every QUORVEX_ACP_BYTE_MS
// milliseconds (saying "took n" on standard error each time) and never answers the turn. Its input is read with blocking reads of
// its own, so nothing buffers ahead of it.
import fs from "node:fs";

const reads = Number(process.env.QUORVEX_ACP_READS ?? "16");
const byteMs = Number(process.env.QUORVEX_ACP_BYTE_MS ?? "1000");
const send = (message) => fs.writeSync(1, JSON.stringify({ jsonrpc: "2.0", ...message }) + "\n");
const chunk = Buffer.alloc(Number(process.env.QUORVEX_ACP_CHUNK ?? "1"));
const one = Buffer.alloc(1);
const readByte = () => (fs.readSync(0, one, 0, 1) === 1 ? one[0] : -1);

let line = [];
for (;;) {
  const byte = readByte();
  if (byte < 0) process.exit(0);
  if (byte !== 10) {
    line.push(byte);
    continue;
  }
  const message = JSON.parse(Buffer.from(line).toString("utf8"));
  line = [];
  if (message.method === "initialize") {
    send({ id: message.id, result: { protocolVersion: 1, agentCapabilities: {}, authMethods: [] } });
  } else if (message.method === "session/new") {
    send({ id: message.id, result: { sessionId: "session-1" } });
  } else if (message.method === "session/prompt") {
    for (let i = 0; i < reads; ++i) {
      send({ id: 1000 + i, method: "fs/read_text_file", params: { sessionId: "session-1", path: process.env.QUORVEX_ACP_READ_PATH } });
    }
    break;
  }
}
let taken = 0;
setInterval(() => {
  if (fs.readSync(0, chunk, 0, chunk.length) === 0) process.exit(0);
  process.stderr.write(`took ${++taken}\n`);
}, byteMs);
