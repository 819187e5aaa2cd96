// What a killed program leaves outside its data folder: the private folder of page images of a scan
// it was reading stays in the temporary folder until the next start removes it, and only it.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshDataHome, startApp } from "../support/app.js";
import { waitForSettled } from "../support/chatPage.js";
import { answerOpenDialog } from "../support/fileDialog.js";
import { startModelServer } from "../support/modelServer.js";
import { scannedPage, writePdf } from "../support/pdfFixtures.js";

const MODEL = "qwen3:8b";

/** Every process as /proc shows it now: pid, name, state letter, parent and process group. */
function processes() {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      found.push({ pid: Number(entry), name, state: fields[0], parent: Number(fields[1]), group: Number(fields[2]) });
    } catch {
      // The process has just ended.
    }
  }
  return found;
}

/** The pid of the program the driver started: the process of that name in the driver's group. */
function programPid(group) {
  return processes().find((entry) => entry.group === group && entry.name === "tolvane-local")?.pid ?? null;
}

/** The OCR engines among `pids` that still run (a zombie has ended). */
function runningEngines(pids) {
  return processes().filter((entry) => pids.includes(entry.pid) && entry.name === "tesseract" && !"ZX".includes(entry.state));
}

describe("a program killed while it reads a scan", { timeout: 180_000 }, () => {
  test("leaves its page-image folder only until the next start, which keeps everything else", async () => {
    const dataHome = freshDataHome();
    const folder = join(dataHome, "TolvaneLocal");
    mkdirSync(folder, { recursive: true });
    const session = { id: "1700000000001", title: "Harbour", model: MODEL, messages: [], createdAt: 1, updatedAt: 1, workspaceBlocks: [], files: [] };
    writeFileSync(join(folder, "workspace_chats.json"), JSON.stringify([session]));
    const home = freshDataHome();
    const scan = join(home, "documents", "long scan.pdf");
    mkdirSync(join(home, "documents"), { recursive: true });
    const page = scannedPage(["Page of a long scanned ledger."]);
    writePdf(scan, Array.from({ length: 40 }, () => page));
    // A temporary folder of this test's own, where everything the program leaves can be seen.
    const temporary = mkdtempSync(join(tmpdir(), "tolvane-e2e-tmp-"));
    const lookAlikes = ["tolvane-ocr-12x-5-Ab12Cd", "tolvane-Ab12Cd", "tolvane-ocr-someone"];
    for (const name of lookAlikes) mkdirSync(join(temporary, name));

    const server = await startModelServer({ models: [MODEL, "nomic-embed-text:latest"] });
    const env = { TOLVANE_MODEL_SERVER: server.address, HOME: home, XDG_CONFIG_HOME: join(home, ".config"), TMPDIR: temporary };
    let app = await startApp({ dataHome, env });
    try {
      const { browser } = app;
      await waitForSettled(browser);
      await browser.execute(() => document.querySelector(".ws-attach-btn").click());
      await answerOpenDialog(scan);
      await browser.waitUntil(
        () => browser.execute(() => /^OCR page \d+ \/ 40$/.test(document.querySelector(".ws-file-status")?.textContent ?? "")),
        { timeout: 60_000, timeoutMsg: "the scan never reached its OCR" },
      );
      const pid = programPid(app.driverPid);
      assert.ok(pid, "the program's process was not found");
      let engines = [];
      await browser.waitUntil(
        () => (engines = processes().filter((entry) => entry.parent === pid && entry.name === "tesseract").map((entry) => entry.pid)).length > 0,
        { timeout: 10_000, interval: 20, timeoutMsg: "no OCR engine of the program was seen" },
      );
      process.kill(pid, "SIGKILL");
      // The engines end with their program rather than reading on for it.
      const killedAt = Date.now();
      while (runningEngines(engines).length > 0 && Date.now() - killedAt < 2_000) await new Promise((resolve) => setTimeout(resolve, 20));
      assert.deepEqual(runningEngines(engines), [], "OCR engines still ran 2 s after their program was killed");
      await app.stop();

      const left = readdirSync(temporary).filter((name) => !lookAlikes.includes(name));
      assert.equal(left.length, 1, `left in the temporary folder: ${left}`);
      assert.match(left[0], new RegExp(`^tolvane-ocr-${pid}-\\d+-[A-Za-z0-9]{6}$`));
      assert.ok(readdirSync(join(temporary, left[0])).some((name) => name.endsWith(".png")), "no page image was left");

      app = await startApp({ dataHome, env });
      await waitForSettled(app.browser);
      assert.deepEqual(readdirSync(temporary).sort(), [...lookAlikes].sort());
    } finally {
      await app.stop();
      await server.stop();
    }
  });
});
