// The official MCP TypeScript SDK client driving `tobu mcp` against the running application.
// Usage: node mcp_client.mjs <path of tobu>; the environment points at the application's folders.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import { createConnection } from "node:net";
import { homedir, tmpdir } from "node:os";
import { join } from "node:path";
import { createRequire } from "node:module";

const tobu = process.argv[2];
let passed = 0;
let failed = 0;

async function check(name, body) {
  try {
    await body();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`not ok - ${name}\n${error.stack ?? error}`);
  }
}

async function connect(env) {
  const client = new Client({ name: "claude-code", version: "1.0.0" });
  await client.connect(new StdioClientTransport({ command: tobu, args: ["mcp"], env, stderr: "inherit" }));
  return client;
}

const text = (result) => result.content.map((part) => part.text).join("");
const json = (result) => JSON.parse(text(result));

const client = await connect({ ...process.env });

await check("lists one tool per method, each with an input schema", async () => {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name).sort(),
    ["add_todo", "append", "complete_todo", "create_note", "create_view", "current", "delete_view", "events", "hello",
      "hide_postit", "list_views", "my_todos", "notes", "pin_view", "ping", "read", "reopen_todo", "replace", "sessions",
      "set_todo_state", "show_postit", "todo", "todos", "ui_catalog", "unpin_view", "update_view"]);
  const append = tools.find((t) => t.name === "append");
  assert.deepEqual(append.inputSchema.required, ["note", "text"]);
  assert.equal(append.inputSchema.properties.version.type, "string");
});

await check("the shipped skill teaches every tool and names only real tools and parameters", async () => {
  const { tools } = await client.listTools();
  const skill = readFileSync(new URL("../../resources/agents/SKILL.md", import.meta.url), "utf8");
  const words = new Set(tools.flatMap((t) => [t.name, ...Object.keys(t.inputSchema.properties ?? {})]));
  // Besides tools and parameters the skill names the companion and the events reply's "latest".
  const named = [...skill.matchAll(/`([a-z_]+)(?::[^`]*)?`/g)].map((m) => m[1]);
  assert.deepEqual(named.filter((w) => !words.has(w) && w !== "tobu" && w !== "latest"), []);
  assert.deepEqual(tools.map((t) => t.name).filter((n) => !named.includes(n)), []);
});

let version;
await check("reads a note", async () => {
  const note = json(await client.callTool({ name: "read", arguments: { note: "plan.md" } }));
  assert.equal(note.path, "Plan");
  assert.match(note.text, /## Steps/);
  version = note.version;
});

await check("appends under a heading with the version it read", async () => {
  const result = await client.callTool({
    name: "append", arguments: { note: "Plan", under: "Steps", text: "- [ ] from the agent", version },
  });
  assert.ok(!result.isError, text(result));
  const note = json(await client.callTool({ name: "read", arguments: { note: "Plan" } }));
  assert.match(note.text, /- \[ \] first\n- \[ \] from the agent\n\n## Notes/);
  assert.notEqual(note.version, version);
});

await check("refuses a write with a stale version", async () => {
  const result = await client.callTool({ name: "append", arguments: { note: "Plan", text: "late", version } });
  assert.equal(result.isError, true);
  assert.equal(text(result), '"Plan" changed since you read it; read it again');
});

await check("refuses a write in a read-only folder", async () => {
  const result = await client.callTool({ name: "replace", arguments: { note: "Spec", old: "fixed", new: "broken" } });
  assert.equal(result.isError, true);
  assert.equal(text(result), '"Spec" is read only for agents');
});

await check("records the agent under the client's name", async () => {
  const result = json(await client.callTool({ name: "create_note", arguments: { title: "From MCP", folder: "Work" } }));
  assert.equal(result.path, "Work/From MCP");
});

await check("works on a to-do as a named session the user can see", async () => {
  const hello = json(await client.callTool({ name: "hello", arguments: { name: "Parser Fix" } }));
  assert.equal(hello.name, "parser-fix");
  const mine = json(await client.callTool({ name: "my_todos", arguments: {} }));
  assert.deepEqual(mine.map((t) => t.text), ["@claude fix the parser"]);
  const blocked = json(await client.callTool({
    name: "set_todo_state", arguments: { note: "Tasks", todo: "fix the parser", state: "blocked", message: "which branch?" },
  }));
  assert.equal(blocked.todo.state, "blocked");
  assert.ok(blocked.todo.remind);
  const sessions = json(await client.callTool({ name: "sessions", arguments: {} }));
  const me = sessions.find((s) => s.you);
  assert.equal(me.name, "parser-fix");
  assert.equal(me.status, "needs you");
  const every = json(await client.callTool({ name: "todos", arguments: { every: true, state: "blocked" } }));
  assert.deepEqual(every.map((t) => [t.text, t.session]), [["@claude fix the parser", "parser-fix"]]);
  const done = json(await client.callTool({ name: "complete_todo", arguments: { note: "Tasks", todo: "fix the parser" } }));
  assert.equal(done.todo.done, true);
  assert.equal(done.todo.state, undefined);
});

await check("makes, changes, pins and deletes a view that the live check has tried first", async () => {
  const catalog = json(await client.callTool({ name: "ui_catalog", arguments: {} }));
  assert.equal(catalog.schema, "vell.page/1");
  const untried = await client.callTool({ name: "create_view", arguments: { view: catalog.pageExample } });
  assert.equal(untried.isError, true, text(untried));
  assert.equal(text(untried), 'the view doesn\'t work: blocks[3]: no note "Launch plan"');

  const view = { title: "Work board", groupBy: "note", source: { todos: { folder: "Work" } } };
  const made = json(await client.callTool({ name: "create_view", arguments: { view } }));
  assert.deepEqual(made, {
    id: "work-board", title: "Work board", kind: "board", groupBy: "note", source: { todos: { folder: "Work" } },
    createdBy: "claude-code (parser-fix)", message: "Saved. It's in Tobu's sidebar under Views.",
  });
  const folder = join(homedir(), "Library", ".vell", "views");
  assert.equal(JSON.parse(readFileSync(join(folder, "work-board.json"), "utf8")).title, "Work board");
  assert.deepEqual(json(await client.callTool({ name: "list_views", arguments: {} })).map((v) => v.id), ["work-board"]);

  const renamed = json(await client.callTool({ name: "update_view", arguments: { id: "work-board", view: { title: "Work" } } }));
  assert.deepEqual([renamed.title, renamed.groupBy, renamed.source], ["Work", "note", { todos: { folder: "Work" } }]);
  assert.equal(JSON.parse(readFileSync(join(folder, "work-board.json.previous"), "utf8")).title, "Work board");
  const away = await client.callTool({ name: "update_view", arguments: { id: "../work-board", view: { title: "x" } } });
  assert.equal(text(away), 'no view "../work-board" (list_views)');

  assert.deepEqual(json(await client.callTool({ name: "pin_view", arguments: { id: "work-board", note: "Plan" } })),
    { view: "work-board", note: "Plan", pinned: true });
  assert.deepEqual(json(await client.callTool({ name: "pin_view", arguments: { id: "work-board", note: "TODAY" } })),
    { view: "work-board", pinnedTo: "Today", pinned: true });
  assert.equal(JSON.parse(readFileSync(join(folder, "work-board.json"), "utf8")).pinnedTo.at(-1), "today");
  assert.deepEqual(json(await client.callTool({ name: "unpin_view", arguments: { id: "work-board", note: "today" } })),
    { view: "work-board", pinnedTo: "Today", pinned: false });

  assert.deepEqual(json(await client.callTool({ name: "delete_view", arguments: { id: "work-board" } })),
    { deleted: "work-board" });
  assert.equal(text(await client.callTool({ name: "delete_view", arguments: { id: "work-board" } })),
    'no view "work-board"');
  assert.deepEqual(readdirSync(folder), []);
});

// The post-its the running application keeps on screen, as it saves them in its settings.
function postIts() {
  const settings = JSON.parse(readFileSync(join(process.env.XDG_CONFIG_HOME, "Orlamere", "settings.json"), "utf8"));
  const stored = settings.postIts?.$base64;
  return stored ? JSON.parse(Buffer.from(stored, "base64").toString("utf8")).map((p) => p.key) : [];
}

await check("shows and hides a note's post-it", async () => {
  assert.deepEqual(json(await client.callTool({ name: "show_postit", arguments: { note: "Plan", color: "pink" } })),
    { note: "Plan", shown: true });
  assert.ok(postIts().some((key) => key.endsWith("/Library/Plan.md")), postIts());
  assert.deepEqual(json(await client.callTool({ name: "hide_postit", arguments: { note: "Plan" } })),
    { note: "Plan", shown: false });
  assert.ok(!postIts().some((key) => key.endsWith("/Library/Plan.md")), postIts());
  const refused = await client.callTool({ name: "show_postit", arguments: {} });
  assert.equal(text(refused), "give a note, or text for a new post-it");
});

// The harness templates as the setup writes them: the companion's path as a string literal in place
// of the placeholder.
function template(relative, name) {
  const source = readFileSync(new URL(`../../resources/agents/harnesses/${relative}`, import.meta.url), "utf8");
  const path = join(mkdtempSync(join(tmpdir(), "tobu-harness-")), name);
  writeFileSync(path, source.replaceAll("{{vell_js}}", JSON.stringify(tobu)));
  return path;
}

async function sessionOf(agent, present = true) {
  for (let i = 0; i < 100; i += 1) {
    const found = json(await client.callTool({ name: "sessions", arguments: {} })).find((s) => s.agent === agent);
    if (Boolean(found) === present) return found;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no change in the sessions of ${agent}`);
}

await check("the shipped opencode plug-in reports its session's work through tobu hook", async () => {
  const { TobuPlugin } = await import(template("opencode/tobu-plugin.js", "tobu.mjs"));
  const hooks = await TobuPlugin({ directory: "/work/webapp" });
  await hooks["tool.execute.before"]({ tool: "edit", sessionID: "ses_7a1" }, { args: { filePath: "/work/webapp/a.py" } });
  const session = await sessionOf("opencode");
  assert.equal(session.status, "working");
  assert.equal(session.project, "webapp");
  await hooks.event({ event: { type: "session.deleted", properties: { info: { id: "ses_7a1" } } } });
  await sessionOf("opencode", false);
});

await check("the shipped agent-home extension forwards each event it is handed", async () => {
  const extension = createRequire(import.meta.url)(template("vell/tobu-extension.js", "tobu.cjs"));
  assert.equal(extension.tool, tobu);
  extension.PreToolUse({ session_id: "home-1", cwd: "/work/notes", tool_name: "Read" });
  assert.equal((await sessionOf("Vell")).status, "working");
  extension.SessionEnd({ session_id: "home-1" });
  await sessionOf("Vell", false);
});

await check("the Claude Code setup moved at launch starts this companion", async () => {
  // The launch rewrites the setup in the background: wait for it.
  let servers;
  for (let i = 0; i < 100; i += 1) {
    servers = JSON.parse(readFileSync(join(homedir(), ".claude.json"), "utf8")).mcpServers;
    if (servers.tobu) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.deepEqual(Object.keys(servers).sort(), ["other", "tobu"]);
  const entry = servers.tobu;
  assert.equal(realpathSync(entry.command), realpathSync(tobu));
  assert.deepEqual(entry.args, ["mcp"]);
  assert.equal(entry.type, undefined);
  const harness = new Client({ name: "claude-code", version: "1.0.0" });
  await harness.connect(new StdioClientTransport({ command: entry.command, args: entry.args, env: { ...process.env } }));
  const { tools } = await harness.listTools();
  assert.ok(tools.some((t) => t.name === "notes"));
  await harness.close();
});

// One request on the application's socket, as the companion sends it, and its reply.
function askSocket(request) {
  return new Promise((resolve, reject) => {
    const socket = createConnection(join(process.env.XDG_DATA_HOME, "Orlamere", "agent.sock"));
    let buffer = "";
    socket.on("connect", () => socket.write(JSON.stringify(request) + "\n"));
    socket.on("data", (chunk) => {
      buffer += chunk;
      const end = buffer.indexOf("\n");
      if (end >= 0) {
        socket.end();
        resolve(JSON.parse(buffer.slice(0, end)));
      }
    });
    socket.on("error", reject);
  });
}

await check("offers as tools exactly the methods the socket answers", async () => {
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  const unknown = await askSocket({ method: "no_such_method", agent: "socket-check" });
  const listed = unknown.error.replace(/^unknown method "no_such_method"; one of: /, "").split(", ");
  assert.deepEqual(listed.filter((n) => !names.includes(n)), []);
  // Each tool, and the companion's own methods, reach a handler: none is an unknown method (most
  // refuse the empty parameters; the session "hello" opens ends with its connection).
  for (const name of [...names, "presence", "hook"]) {
    const reply = await askSocket({ method: name, params: {}, agent: "socket-check" });
    assert.ok(!String(reply.error ?? "").startsWith("unknown method"), `${name}: ${reply.error}`);
  }
  assert.deepEqual(names.filter((n) => !listed.includes(n)).sort(), ["hide_postit", "show_postit"]);
  assert.ok(!names.includes("presence") && !names.includes("hook"));
});

await client.close();

await check("says so when the application is not running", async () => {
  const nowhere = mkdtempSync(join(tmpdir(), "tobu-none-"));
  const alone = await connect({ ...process.env, TOBU_AGENT_DIR: nowhere });
  const result = await alone.callTool({ name: "ping", arguments: {} });
  assert.equal(result.isError, true);
  assert.match(text(result), /Tobu isn't running/);
  await alone.close();
});

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
