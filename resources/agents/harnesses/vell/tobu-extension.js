// Tobu for the agent home: hands the agent's lifecycle to `tobu hook`, so the Tobu app shows the
// agent's sessions, whether it is busy or waiting for the user, and its subagents. The agent home
// loads this file from its extensions folder and calls the handler named after each event with
// that event's fields. A failure to reach Tobu never disturbs the agent.
const { spawn } = require("node:child_process");

const TOBU = {{vell_js}};

function forward(event, fields) {
  try {
    const child = spawn(TOBU, ["hook", event], {
      stdio: ["pipe", "ignore", "ignore"],
      env: { ...process.env, TOBU_AGENT: process.env.TOBU_AGENT || "vell" },
    });
    child.on("error", () => {});
    child.stdin.on("error", () => {});
    child.stdin.end(JSON.stringify(fields || {}));
  } catch {
    // Tobu is not installed where the setup said: nothing to tell.
  }
}

// The event names are the ones `tobu hook` knows (see `tobu --help`); the fields pass unchanged.
const events = [
  "UserPromptSubmit",
  "PreToolUse",
  "PostToolUse",
  "Stop",
  "PermissionRequest",
  "Notification",
  "SubagentStart",
  "SubagentStop",
  "SessionEnd",
];

module.exports = {
  name: "tobu",
  tool: TOBU,
  ...Object.fromEntries(events.map((event) => [event, (fields) => forward(event, fields)])),
};
