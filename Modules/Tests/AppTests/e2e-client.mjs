// An MCP client on the protocol's official SDK that drives reviews end to end through the installed
// "quorvex-mcp" launcher, as a coding assistant would: it lists what it may use, calls every tool with
// good and bad arguments, starts a review in each server-driven mode it is given and follows it to its
// end, reviews one itself (external), subscribes and waits for the change notices, cancels one and
// finalizes one. It answers "sampling/createMessage" with the reply given on the command line. It
// prints what it saw as one JSON object.
// The SDK is the package folder "sdk" (the current one) or another pinned version, such as "sdk-1-22".
// Usage: node e2e-client.mjs <launcher> <JSON: {repoId, hiddenRepoId, providerId, samplingReply, sdk?, samplingReplies?}>
const [launcher, configText] = process.argv.slice(2);
const config = JSON.parse(configText);
const sdk = `../../../ThirdParty/npm/node_modules/@modelcontextprotocol/${config.sdk ?? "sdk"}/dist/esm`;
const { Client } = await import(`${sdk}/client/index.js`);
const { StdioClientTransport } = await import(`${sdk}/client/stdio.js`);
const { CreateMessageRequestSchema, ResourceUpdatedNotificationSchema } = await import(`${sdk}/types.js`);
const seen = { errors: {}, samplingRequests: [], updates: [] };

const transport = new StdioClientTransport({ command: launcher, args: [], stderr: "inherit" });
// The version the client agreed with the server, as the SDK hands it to its transport.
transport.setProtocolVersion = (version) => {
  seen.protocolVersion = version;
};
const client = new Client({ name: "e2e-client", version: "1.0.0" }, { capabilities: { sampling: {} } });
// With "samplingReplies" the client only runs one sampling review per reply, answered with it.
let samplingReply;
client.setRequestHandler(CreateMessageRequestSchema, async (request) => {
  seen.samplingRequests.push({
    messages: request.params.messages.length,
    hasSystemPrompt: typeof request.params.systemPrompt === "string" && request.params.systemPrompt.length > 0,
    maxTokens: request.params.maxTokens,
  });
  return { role: "assistant", content: { type: "text", text: samplingReply ?? config.samplingReply }, model: "client-model", stopReason: "endTurn" };
});
const updateWaiters = [];
client.setNotificationHandler(ResourceUpdatedNotificationSchema, (notification) => {
  seen.updates.push(notification.params.uri);
  for (const waiter of updateWaiters.splice(0)) waiter();
});

const text = (result) => JSON.parse(result.content[0].text);
const call = async (name, args) => text(await client.callTool({ name, arguments: args }));
// A tool's own failure is a result with isError holding the error object; a protocol error is thrown.
const failure = async (name, args) => {
  try {
    const result = await client.callTool({ name, arguments: args });
    if (!result.isError) return { unexpected: "success" };
    const error = JSON.parse(result.content[0].text);
    return { isError: true, code: error.code, message: error.message, data: error.data ?? null };
  } catch (error) {
    return { code: error.code, message: error.message.replace(/^MCP error -?\d+: /, ""), data: error.data ?? null };
  }
};
const read = async (uri) => {
  const result = await client.readResource({ uri });
  return { mimeType: result.contents[0].mimeType, body: JSON.parse(result.contents[0].text) };
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const followToEnd = async (reviewId) => {
  const deadline = Date.now() + 60000;
  for (;;) {
    const review = (await read(`quorvex://review/${reviewId}`)).body.review;
    if (review.status === "completed" || review.status === "failed" || Date.now() > deadline) return review;
    await sleep(50);
  }
};
const nextUpdate = () => new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error("no resource update within 10 s")), 10000);
  updateWaiters.push(() => { clearTimeout(timer); resolve(); });
});

await client.connect(transport);
if (config.samplingReplies) {
  seen.samplingShapes = [];
  for (const reply of config.samplingReplies) {
    samplingReply = reply;
    const started = await call("quorvex.review.start", {
      repoId: config.repoId, base: "main", head: "feature", reviewerMode: "sampling",
    });
    const end = await followToEnd(started.reviewId);
    seen.samplingShapes.push({ end, results: await call("quorvex.review.results", { reviewId: started.reviewId }) });
  }
  await client.close();
  console.log(JSON.stringify(seen));
  process.exit(0);
}
seen.server = client.getServerVersion();
seen.capabilities = client.getServerCapabilities();
seen.tools = (await client.listTools()).tools.map((tool) => tool.name).sort();
seen.resources = (await client.listResources()).resources.map((resource) => resource.uri);

// Reading what may be used.
seen.repos = await call("quorvex.repo.list", {});
seen.reviewers = await call("quorvex.reviewers.list", {});
seen.repoReviewsBefore = (await read(`quorvex://repo/${config.repoId}/reviews`)).body;

// Refusals, one per kind of check.
const unknownReview = "00000000-0000-4000-8000-000000000000";
seen.errors.unknownTool = await failure("quorvex.nope", {});
seen.errors.startWithoutBase = await failure("quorvex.review.start", { repoId: config.repoId, head: "feature" });
seen.errors.startHiddenRepo = await failure("quorvex.review.start", { repoId: config.hiddenRepoId, base: "main", head: "feature" });
seen.errors.startBothIds = await failure("quorvex.review.start", {
  repoId: config.repoId, base: "main", head: "feature", providerId: config.providerId, agentId: "acp/opencode",
});
seen.errors.startDisabledAgent = await failure("quorvex.review.start", {
  repoId: config.repoId, base: "main", head: "feature", reviewerMode: "agent", agentId: "acp/opencode",
});
seen.errors.diffUnknownReview = await failure("quorvex.review.diff", { reviewId: unknownReview });
seen.errors.resultsNotAnId = await failure("quorvex.review.results", { reviewId: "not-an-id" });
seen.errors.cancelWithoutId = await failure("quorvex.review.cancel", {});
seen.errors.commentBadSeverity = await failure("quorvex.comment.append", { reviewId: unknownReview, severity: "fatal", body: "x" });
seen.errors.annotationWithoutLabel = await failure("quorvex.annotation.append", { reviewId: unknownReview, title: "t", body: "b" });
seen.errors.finalizeUnknownReview = await failure("quorvex.review.finalize", { reviewId: unknownReview, summary: "s" });
try {
  await client.readResource({ uri: `quorvex://review/${unknownReview}` });
  seen.errors.readUnknownReview = { unexpected: "success" };
} catch (error) {
  seen.errors.readUnknownReview = { code: error.code, data: error.data ?? null };
}

// Server-driven reviews: the client's own model through sampling, then a configured provider.
const sampling = await call("quorvex.review.start", {
  repoId: config.repoId, base: "main", head: "feature", reviewerMode: "sampling", prompt: "Focus on values",
});
seen.sampling = { start: sampling, end: await followToEnd(sampling.reviewId) };
seen.sampling.results = await call("quorvex.review.results", { reviewId: sampling.reviewId });
seen.sampling.diff = await call("quorvex.review.diff", { reviewId: sampling.reviewId });
seen.sampling.fileDiff = await call("quorvex.review.diff", { reviewId: sampling.reviewId, filePath: "src/app.c" });

const apiKey = await call("quorvex.review.start", {
  repoId: config.repoId, base: "main", head: "feature", providerId: config.providerId,
});
seen.apiKey = { start: apiKey, end: await followToEnd(apiKey.reviewId) };
seen.apiKey.comments = (await read(`quorvex://review/${apiKey.reviewId}/comments`)).body;

// A review the client writes itself, followed through subscriptions.
const external = await call("quorvex.review.start", {
  repoId: config.repoId, base: "main", head: "feature", reviewerMode: "external", title: "By the client",
});
const commentsUri = `quorvex://review/${external.reviewId}/comments`;
const reviewUri = `quorvex://review/${external.reviewId}`;
await client.subscribeResource({ uri: commentsUri });
await client.subscribeResource({ uri: reviewUri });
let update = nextUpdate();
const comment = await call("quorvex.comment.append", {
  reviewId: external.reviewId, path: "src/app.c", line: 5, severity: "warning", kind: "bug",
  title: "A magic number", body: "Name 500.",
});
await update;
const annotation = await call("quorvex.annotation.append", {
  reviewId: external.reviewId, label: "tradeoff", title: "Constants", body: "A table would read better.",
});
seen.external = { start: external, comment, annotation };
seen.external.duringRun = (await read(reviewUri)).body.review.status;
update = nextUpdate();
seen.external.finalize = await call("quorvex.review.finalize", {
  reviewId: external.reviewId, summary: "One magic number.", model: "e2e-model",
});
await update;
seen.external.results = await call("quorvex.review.results", { reviewId: external.reviewId });
seen.external.end = (await read(reviewUri)).body.review;
seen.external.commentAfterFinalize = await failure("quorvex.comment.append", {
  reviewId: external.reviewId, severity: "info", body: "Too late.",
});
await client.unsubscribeResource({ uri: commentsUri });
await client.unsubscribeResource({ uri: reviewUri });

// Cancelling a review the client never finished.
const abandoned = await call("quorvex.review.start", {
  repoId: config.repoId, base: "main", head: "feature", reviewerMode: "external",
});
seen.cancel = { result: await call("quorvex.review.cancel", { reviewId: abandoned.reviewId }) };
seen.cancel.end = (await read(`quorvex://review/${abandoned.reviewId}`)).body.review.status;

seen.repoReviewsAfter = (await read(`quorvex://repo/${config.repoId}/reviews`)).body;
await client.close();
console.log(JSON.stringify(seen));
