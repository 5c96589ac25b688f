// Tobu for opencode: tells the Tobu app what each opencode session is doing, so the user sees the
// session beside the notes it works in. Every event goes to `tobu hook` as the one JSON object
// that command reads; a failure to reach Tobu never disturbs opencode.
import { spawn } from "node:child_process";
import path from "node:path";

const TOBU = {{vell_js}};

function forward(event, fields) {
  try {
    const child = spawn(TOBU, ["hook", event], {
      stdio: ["pipe", "ignore", "ignore"],
      env: { ...process.env, TOBU_AGENT: process.env.TOBU_AGENT || "opencode" },
    });
    child.on("error", () => {});
    child.stdin.on("error", () => {});
    child.stdin.end(JSON.stringify(fields));
  } catch {
    // Tobu is not installed where the setup said: nothing to tell.
  }
}

function sessionOf(event) {
  const p = event.properties || {};
  return p.sessionID || (p.info && p.info.id) || "";
}

export const TobuPlugin = async ({ directory }) => {
  const cwd = directory || process.cwd();
  const base = (session) => ({ session_id: session, cwd });
  return {
    event: async ({ event }) => {
      const session = sessionOf(event);
      switch (event.type) {
        case "session.idle":
          forward("Stop", base(session));
          break;
        case "session.deleted":
          forward("SessionEnd", base(session));
          break;
        case "permission.updated":
        case "permission.asked":
          forward("PermissionRequest", {
            ...base(session),
            message: (event.properties && event.properties.title) || "opencode asks for permission",
          });
          break;
      }
    },
    "chat.message": async (input) => {
      forward("UserPromptSubmit", base(input.sessionID || ""));
    },
    "tool.execute.before": async (input, output) => {
      const args = (output && output.args) || {};
      forward("PreToolUse", {
        ...base(input.sessionID || ""),
        tool_name: input.tool,
        tool_input: {
          description: args.description,
          file_path: args.filePath ? path.basename(String(args.filePath)) : undefined,
          command: args.command,
        },
      });
    },
    "tool.execute.after": async (input) => {
      forward("PostToolUse", { ...base(input.sessionID || ""), tool_name: input.tool });
    },
  };
};
