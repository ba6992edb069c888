// The Quorvex MCP bridge, run by the "quorvex-mcp" launcher: relays an MCP client's standard input
// and output (newline-delimited JSON-RPC) to the Quorvex MCP server's socket "mcp.sock" in the
// application data folder, the parent of the folder this script is installed in.
//
// Bytes pass through unchanged in both directions. pipe() stops reading one side while the other
// side's buffer is full, so nothing queues up without bound. When the client closes its input the
// socket's sending side is closed and the bridge waits for the server to close; when the server
// closes, the bridge exits. Exit status 0 when a side closed, 1 (with a message on standard error)
// when the server cannot be reached or a stream fails.
"use strict";

const net = require("node:net");
const path = require("node:path");

const socketPath = path.join(__dirname, "..", "mcp.sock");
// After the client closed its input, how long the server may take to finish and close.
const closeGraceMs = 5000;

let connected = false;
let finished = false;
let outputBroken = false;

function finish(code, message) {
  if (finished) return;
  finished = true;
  if (message) process.stderr.write(`quorvex-mcp: ${message}\n`);
  socket.destroy();
  if (outputBroken) process.exit(code);
  // What is already written to standard output goes out before the exit.
  process.stdout.write("", () => process.exit(code));
  setTimeout(() => process.exit(code), 1000).unref();
}

function unreachable(error) {
  const hint = "Open Quorvex and turn its MCP server on in the settings.";
  switch (error.code) {
    case "ENOENT":
      return `the Quorvex MCP server is not running: there is no socket at ${socketPath}. ${hint}`;
    case "ECONNREFUSED":
      return `the Quorvex MCP server is not running: nothing answers at ${socketPath}. ${hint}`;
    default:
      return `cannot connect to the Quorvex MCP server at ${socketPath}: ${error.message}`;
  }
}

// A peer that went away is a close, not a failure.
const isHangUp = (error) => error.code === "EPIPE" || error.code === "ECONNRESET";

const socket = net.createConnection(socketPath);

socket.once("connect", () => {
  connected = true;
  process.stdin.pipe(socket);
  socket.pipe(process.stdout, { end: false });
});

socket.on("error", (error) => {
  if (!connected) finish(1, unreachable(error));
  else if (isHangUp(error)) finish(0);
  else finish(1, `connection to ${socketPath} failed: ${error.message}`);
});
socket.on("close", () => finish(0));

process.stdin.on("end", () => {
  setTimeout(() => finish(0), closeGraceMs).unref();
});
function streamFailed(error) {
  if (isHangUp(error)) finish(0);
  else finish(1, error.message);
}
process.stdin.on("error", streamFailed);
process.stdout.on("error", (error) => {
  outputBroken = true;
  streamFailed(error);
});
