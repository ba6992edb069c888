// An MCP client on the protocol's official SDK that offers sampling: it answers every
// "sampling/createMessage" from a script, records every "notifications/resources/updated", calls the
// tool "echo" once (so the server learns which connection is this one) and, once an update has
// arrived, prints what it saw as one JSON line and leaves.
// Usage: node sdk-sampling-client.mjs <socket path>
import { Client } from "../../../ThirdParty/npm/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js";
import {
  CreateMessageRequestSchema,
  ResourceUpdatedNotificationSchema,
} from "../../../ThirdParty/npm/node_modules/@modelcontextprotocol/sdk/dist/esm/types.js";
import { SocketTransport } from "./sdk-socket-transport.mjs";

const client = new Client({ name: "sdk-sampling-client", version: "1.0.0" }, { capabilities: { sampling: {} } });
const seen = { samplingRequests: [], updates: [] };

client.setRequestHandler(CreateMessageRequestSchema, async (request) => {
  seen.samplingRequests.push(request.params);
  const asked = request.params.messages.map((message) => message.content.text).join(" ");
  return {
    model: "scripted-model",
    role: "assistant",
    content: { type: "text", text: `scripted answer to: ${asked}` },
    stopReason: "endTurn",
  };
});

let updated;
const firstUpdate = new Promise((resolve) => (updated = resolve));
client.setNotificationHandler(ResourceUpdatedNotificationSchema, (notification) => {
  seen.updates.push(notification.params.uri);
  updated();
});

await client.connect(new SocketTransport(process.argv[2]));
seen.call = await client.callTool({ name: "echo", arguments: { client: "sdk" } });
const timeout = setTimeout(() => {
  console.error("no resource update arrived", JSON.stringify(seen));
  process.exit(1);
}, 30000);
await firstUpdate;
clearTimeout(timeout);
console.log(JSON.stringify(seen));
await client.close();
