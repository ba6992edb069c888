// A test agent on the protocol's own SDK. Its behaviour comes from the JSON script in the environment
// variable QUORVEX_ACP_SCRIPT:
//   exitBeforeInitialize: exit code, leaving before the first message is read
//   ignoreInitialize: never answer initialize
//   protocolVersion: the version initialize answers with (default 1)
//   refuseVersion: initialize fails with -32022 "Unsupported protocol version", these versions in data.supported
//   modes: session modes advertised by session/new, currentModeId: the current one
//   ignoreClose: never answer session/close or session/delete
//   exitAfterSessionMs: exits (status 9) this long after session/new, as an agent that dies while idle
//   prompt: steps run by session/prompt, in order:
//     {"update": {...}}            a session/update with that update object
//     {"read": {"path": …, …}}     fs/read_text_file; the outcome comes back as a message chunk
//     {"reads": {"count": n, …}}   n reads at once (the rest as for "read"); the outcomes in order
//     {"permission": {...}}        session/request_permission; the outcome (or the error) comes back as a message chunk
//                                  (none with "silent": true; "endTurnIfCancelled": true ends the turn
//                                  "cancelled" on that outcome, as an agent following the protocol does)
//     {"permissions": {"count": n, …}}  n permission requests at once; the outcomes in order
//     {"write": {"path": …}}       fs/write_text_file; the outcome comes back as a message chunk
//     {"call": "method"}           a request the client does not serve; the outcome as a message chunk
//     {"stderr": "text"}           a line on standard error
//     {"garbage": "text"}          a line on standard output that is not a JSON-RPC frame
//     {"sleepMs": n}               a pause
//     {"waitForCancel": true}      waits for session/cancel, then ends the turn with "cancelled"
//     {"exit": code}               ends the process mid-turn
//     {"hang": true}               never answers
//     {"endlessLine": true}        writes output without a line feed, forever
//     {"flood": {"count": n, "bytes": b, "pauseMs": p}}  n message chunks of b bytes each, p ms apart
//   stopReason: the turn's reply (default "end_turn"); "omit" leaves it out
import { Readable, Writable } from "node:stream";
import * as acp from "../../../ThirdParty/npm/node_modules/@agentclientprotocol/sdk/dist/v1/stable/acp.js";

const script = JSON.parse(process.env.QUORVEX_ACP_SCRIPT ?? "{}");
if (script.exitBeforeInitialize !== undefined) process.exit(script.exitBeforeInitialize);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const writeRaw = (text) => new Promise((resolve) => process.stdout.write(text, resolve));
let cancelled = null;
const cancelWaiters = [];

const app = acp.agent({ name: "scripted-agent" });
app.onRequest(acp.methods.agent.initialize, () =>
  script.refuseVersion
    ? Promise.reject(new acp.RequestError(-32022, "Unsupported protocol version", { supported: script.refuseVersion }))
    : script.ignoreInitialize
    ? new Promise(() => {})
    : { protocolVersion: script.protocolVersion ?? 1, agentCapabilities: {}, authMethods: [] },
);
app.onRequest(acp.methods.agent.session.new, () => {
  if (script.exitAfterSessionMs !== undefined) setTimeout(() => process.exit(9), script.exitAfterSessionMs);
  const reply = { sessionId: "session-1" };
  if (script.modes) reply.modes = { currentModeId: script.currentModeId ?? script.modes[0].id, availableModes: script.modes };
  return reply;
});
app.onRequest(acp.methods.agent.session.setMode, ({ params }) => {
  process.stderr.write(`set_mode ${params.modeId}\n`);
  return {};
});
const cleanup = () => (script.ignoreClose ? new Promise(() => {}) : {});
app.onRequest(acp.methods.agent.session.close, cleanup);
app.onRequest(acp.methods.agent.session.delete, cleanup);
app.onNotification(acp.methods.agent.session.cancel, () => {
  cancelled = true;
  for (const wake of cancelWaiters.splice(0)) wake();
});
app.onRequest(acp.methods.agent.session.prompt, async ({ params, client }) => {
  const say = (text) =>
    client.notify(acp.methods.client.session.update, {
      sessionId: params.sessionId,
      update: { sessionUpdate: "agent_message_chunk", content: { type: "text", text } },
    });
  const read = async (request) => {
    try {
      const reply = await client.request(acp.methods.client.fs.readTextFile, { sessionId: params.sessionId, ...request });
      return `read:${reply.content}`;
    } catch (error) {
      return `read-error:${error.code}:${error.message}`;
    }
  };
  const askPermission = async (request) => {
    let reply;
    try {
      reply = await client.request(acp.methods.client.session.requestPermission, {
        sessionId: params.sessionId,
        ...request,
      });
    } catch (error) {
      return `permission-error:${error.code}:${error.message}`;
    }
    const outcome = reply.outcome;
    return `permission:${outcome.outcome}${outcome.optionId ? ":" + outcome.optionId : ""}`;
  };
  const many = async (step, ask) => {
    const { count, ...request } = step;
    const outcomes = await Promise.all(Array.from({ length: count }, () => ask(request)));
    for (const outcome of outcomes) await say(outcome);
  };
  for (const step of script.prompt ?? []) {
    if (step.update) {
      await client.notify(acp.methods.client.session.update, { sessionId: params.sessionId, update: step.update });
    } else if (step.read) {
      await say(await read(step.read));
    } else if (step.reads) {
      await many(step.reads, read);
    } else if (step.permission) {
      const { silent, endTurnIfCancelled, ...request } = step.permission;
      const outcome = await askPermission(request);
      if (endTurnIfCancelled && outcome === "permission:cancelled") return { stopReason: "cancelled" };
      if (!silent) await say(outcome);
    } else if (step.permissions) {
      await many(step.permissions, askPermission);
    } else if (step.flood) {
      const text = "x".repeat(step.flood.bytes);
      for (let i = 0; i < step.flood.count; ++i) {
        await say(text);
        if (step.flood.pauseMs) await sleep(step.flood.pauseMs);
      }
    } else if (step.write || step.call) {
      const [method, payload] = step.write
        ? [acp.methods.client.fs.writeTextFile, { sessionId: params.sessionId, content: "x", ...step.write }]
        : [step.call, { sessionId: params.sessionId }];
      try {
        await client.request(method, payload);
        await say(`${method}:ok`);
      } catch (error) {
        await say(`${method}:error:${error.code}:${error.message}`);
      }
    } else if (step.stderr) {
      process.stderr.write(step.stderr + "\n");
    } else if (step.garbage) {
      await writeRaw(step.garbage + "\n");
    } else if (step.sleepMs) {
      await sleep(step.sleepMs);
    } else if (step.waitForCancel) {
      if (!cancelled) await new Promise((resolve) => cancelWaiters.push(resolve));
      return { stopReason: "cancelled" };
    } else if (step.exit !== undefined) {
      process.exit(step.exit);
    } else if (step.hang) {
      await new Promise(() => {});
    } else if (step.endlessLine) {
      const chunk = "x".repeat(64 * 1024);
      for (;;) await writeRaw(chunk);
    }
  }
  if (script.stopReason === "omit") return {};
  return { stopReason: script.stopReason ?? "end_turn" };
});

const stream = acp.ndJsonStream(Writable.toWeb(process.stdout), Readable.toWeb(process.stdin));
const connection = app.connect(stream);
await connection.closed;
