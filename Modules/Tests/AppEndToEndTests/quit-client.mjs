// An MCP client on the protocol's official SDK that starts one review through the installed
// "quorvex-mcp" launcher and leaves it under way until the application ends: a sampling review whose
// sampling request it never answers, or an external review it never finalizes. It prints one JSON
// line per event: {"event": "sampling"} when a sampling request arrives, {"event": "started",
// "reviewId": …} when the start answers. It ends when the application closes the connection.
// Usage: node quit-client.mjs <launcher> <repoId> [reviewerMode, default "sampling"]
import { Client } from "../../../ThirdParty/npm/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js";
import { StdioClientTransport } from "../../../ThirdParty/npm/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js";
import { CreateMessageRequestSchema } from "../../../ThirdParty/npm/node_modules/@modelcontextprotocol/sdk/dist/esm/types.js";

const [launcher, repoId, reviewerMode = "sampling"] = process.argv.slice(2);
const transport = new StdioClientTransport({ command: launcher, args: [], stderr: "inherit" });
const client = new Client({ name: "quit-client", version: "1.0.0" }, { capabilities: { sampling: {} } });
client.setRequestHandler(CreateMessageRequestSchema, () => {
  process.stdout.write(JSON.stringify({ event: "sampling" }) + "\n");
  return new Promise(() => {});
});
client.onclose = () => process.exit(0);

await client.connect(transport);
const result = await client.callTool({
  name: "quorvex.review.start",
  arguments: { repoId, base: "main", head: "feature", reviewerMode },
});
process.stdout.write(JSON.stringify({ event: "started", reviewId: JSON.parse(result.content[0].text).reviewId }) + "\n");
