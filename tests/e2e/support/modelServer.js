// The model server the program talks to in end-to-end runs: the fake model server program of the test
// tree (built next to the program), and a loopback front that passes its replies through and can hold
// a streamed chat answer half-way until the test lets it go on.
import { spawn } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { request as httpRequest, createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { BINARY } from "./app.js";

/** The fake server program: TOLVANE_FAKE_MODEL_SERVER, else the one built beside the program. */
export function fakeModelServerPath() {
  return process.env.TOLVANE_FAKE_MODEL_SERVER ?? join(dirname(BINARY), "..", "..", "tests", "fake_model_server");
}

/** The fake `ollama` program: TOLVANE_FAKE_OLLAMA, else the one built beside the program. */
export function fakeOllamaPath() {
  return process.env.TOLVANE_FAKE_OLLAMA ?? join(dirname(BINARY), "..", "..", "tests", "fakes", "bin", "ollama");
}

/** One chat stream line as the model server writes it. */
export function chatLine(content, done = false) {
  const line = { model: "qwen3:8b", created_at: "2026-01-01T00:00:00Z", message: { role: "assistant", content }, done };
  if (done) line.done_reason = "stop";
  return `${JSON.stringify(line)}\n`;
}

/**
 * Starts the fake model server with a script (see fake_model_server_main.cpp for its members).
 * Resolves to { port, address, stop() } once it listens.
 */
export async function startModelServer(script = {}, { port = 0 } = {}) {
  const folder = mkdtempSync(join(tmpdir(), "tolvane-fake-server-"));
  const scriptPath = join(folder, "script.json");
  writeFileSync(scriptPath, JSON.stringify(script));
  const child = spawn(fakeModelServerPath(), ["--port", String(port), "--script", scriptPath], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const lines = createInterface({ input: child.stdout });
  const listening = await new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`fake_model_server exited with ${code}`)));
    lines.once("line", (line) => resolve(line));
  });
  const bound = Number(/^listening (\d+)$/.exec(listening)?.[1]);
  if (!bound) throw new Error(`fake_model_server said "${listening}"`);
  return {
    port: bound,
    address: `127.0.0.1:${bound}`,
    async stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}

/**
 * A loopback front for an upstream model server: every request goes through unchanged, and streamed
 * replies are passed on line by line. `holdChatAfter(n)` makes the next /api/chat reply stop after n
 * lines until `release()`; `onLine` sees every passed line of a chat reply with the time it was
 * written. `silenceEmbedsWith(text)` leaves every /api/embed request whose body holds the text
 * unanswered for good; `silencedEmbeds()` counts them as { asked, closed } (closed by the program).
 * Resolves to { port, address, holdChatAfter, heldLines(), release(), chatRequests(),
 * silenceEmbedsWith, silencedEmbeds(), stop() }.
 */
export async function startFront(upstreamPort, { onLine } = {}) {
  let holdAfter = null;
  let held = null; // { resume(), passed } of the reply being held
  let holdWaiters = [];
  const chatBodies = [];
  const sockets = new Set();
  let silence = null;
  const silenced = { asked: 0, closed: 0 };

  const server = createServer((req, res) => {
    const isChat = req.method === "POST" && req.url === "/api/chat";
    const body = [];
    req.on("data", (chunk) => body.push(chunk));
    req.on("end", () => {
      const bytes = Buffer.concat(body);
      if (isChat) chatBodies.push(JSON.parse(bytes.toString("utf8")));
      if (req.url === "/api/embed" && silence !== null && bytes.includes(silence)) {
        silenced.asked += 1;
        res.on("close", () => (silenced.closed += 1));
        return;
      }
      const upstream = httpRequest(
        { host: "127.0.0.1", port: upstreamPort, method: req.method, path: req.url, headers: req.headers },
        (reply) => pass(reply, res, isChat),
      );
      upstream.on("error", () => res.destroy());
      res.on("close", () => upstream.destroy());
      upstream.end(bytes);
    });
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.once("close", () => sockets.delete(socket));
  });

  function pass(reply, res, isChat) {
    const headers = { ...reply.headers };
    delete headers["content-length"];
    delete headers["transfer-encoding"];
    res.writeHead(reply.statusCode, headers);
    const limit = isChat ? holdAfter : null;
    if (isChat) holdAfter = null;
    let passed = 0;
    let pending = "";
    let released = false;
    const queue = [];
    const flush = () => {
      while (queue.length > 0) {
        if (limit !== null && passed === limit && !released) {
          if (held === null) {
            held = {
              resume() {
                released = true;
                flush();
              },
            };
            for (const resolve of holdWaiters.splice(0)) resolve();
          }
          return;
        }
        const item = queue.shift();
        if (item === null) {
          res.end();
          return;
        }
        res.write(item);
        passed += 1;
        if (isChat) onLine?.(item, performance.timeOrigin + performance.now());
      }
    };
    reply.setEncoding("utf8");
    reply.on("data", (text) => {
      pending += text;
      let end;
      while ((end = pending.indexOf("\n")) >= 0) {
        queue.push(pending.slice(0, end + 1));
        pending = pending.slice(end + 1);
      }
      flush();
    });
    reply.on("end", () => {
      if (pending !== "") queue.push(pending);
      queue.push(null);
      flush();
    });
  }

  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    port,
    address: `127.0.0.1:${port}`,
    /** The next chat reply passes n lines and then waits for release(). */
    holdChatAfter(n) {
      holdAfter = n;
    },
    /** Resolves when a chat reply is being held. */
    held() {
      return held !== null ? Promise.resolve() : new Promise((resolve) => holdWaiters.push(resolve));
    },
    release() {
      const current = held;
      held = null;
      current?.resume();
    },
    chatRequests: () => [...chatBodies],
    silenceEmbedsWith(text) {
      silence = text;
    },
    silencedEmbeds: () => ({ ...silenced }),
    async stop() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
