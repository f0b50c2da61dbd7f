// A private sshd that the application knows as a saved host (sshd_host.py): start it before
// the application, so the host is in config.json and its key in known_hosts when the page
// loads; close it after the application has quit.
import { spawn } from "node:child_process";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const script = path.join(path.dirname(fileURLToPath(import.meta.url)), "sshd_host.py");

// options: {hostId, name?, profile? (host entry overrides), maxSessions?, sshdConfig? (lines),
// throwawayLogin? (log in as a throw-away local user), path? (the sessions' PATH)}.
// Resolves to {port, user, hostId, host, request(line), close()}.
export async function startSshdHost({ hostId, name, profile, maxSessions, sshdConfig = [], throwawayLogin = false, path: sessionPath }) {
  const args = [script, "--host-id", hostId];
  if (throwawayLogin) args.push("--throwaway-login");
  if (sessionPath) args.push("--path", sessionPath);
  if (name) args.push("--name", name);
  if (profile) args.push("--profile", JSON.stringify(profile));
  if (maxSessions) args.push("--max-sessions", String(maxSessions));
  for (const line of sshdConfig) args.push("--sshd-config", line);
  const child = spawn("python3", args, { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const next = async (what) => {
    const line = await Promise.race([lines.next(), exited.then(() => ({ done: true }))]);
    if (line.done) throw new Error(`sshd_host.py ended before it answered ${what}`);
    return JSON.parse(line.value);
  };
  const ready = await next("its start");
  // One request at a time: each reply is the next line.
  let queue = Promise.resolve();
  const request = (line) => {
    const reply = queue.then(async () => {
      child.stdin.write(`${line}\n`);
      const answer = await next(line);
      if (answer.error) throw new Error(`sshd_host.py ${line}: ${answer.error}`);
      return answer;
    });
    queue = reply.catch(() => {});
    return reply;
  };
  const close = async () => {
    child.stdin.end();
    await exited;
  };
  return { ...ready, request, close };
}
