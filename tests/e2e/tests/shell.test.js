// The window shell end to end: the real program, its WebKitGTK view and its native side.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import {
  closeWindow,
  invokeInPage,
  restartApp,
  screenshot,
  signalProcesses,
  startApp,
  waitForPage,
  webProcesses,
  x11Window,
} from "../support/app.js";
import { waitForSettled } from "../support/chatPage.js";
import { startModelServer } from "../support/modelServer.js";
import { pointIn, pointerButtons, programWindow } from "../support/realInput.js";

const TIMEOUT = { timeout: 120_000 };
const run = promisify(execFile);

describe("window and page", TIMEOUT, () => {
  let app;
  before(async () => {
    app = await startApp();
    await waitForPage(app.browser);
  });
  after(async () => {
    await app?.stop();
  });

  test("the page is served from the embedded assets at tolvane://localhost/", async () => {
    const url = await app.browser.getUrl();
    assert.match(url, /^tolvane:\/\/localhost\//);
    const script = await app.browser.executeAsync((done) => {
      const src = document.querySelector("script[type=module]").src;
      fetch(src).then(
        (response) => done({ status: response.status, type: response.headers.get("content-type") }),
        (error) => done({ error: String(error) }),
      );
    });
    assert.deepEqual(script, { status: 200, type: "text/javascript" });
    await screenshot(app.browser, "window-and-page");
  });

  test("the window is titled, sized 1320x820, cannot shrink below that and carries the 32px icon", async () => {
    const window = await x11Window("Tolvane Local");
    assert.ok(window, "no X window titled Tolvane Local");
    assert.equal(window.width, 1320);
    assert.equal(window.height, 820);
    assert.equal(window.minWidth, 1320);
    assert.equal(window.minHeight, 820);
    assert.deepEqual([window.iconWidth, window.iconHeight], [32, 32]);

    await app.browser.setWindowSize(800, 600);
    const shrunk = await app.browser.getWindowSize();
    assert.ok(shrunk.width >= 1320 && shrunk.height >= 820, `window shrank to ${JSON.stringify(shrunk)}`);
    await app.browser.setWindowSize(1400, 900);
    assert.deepEqual(await app.browser.getWindowSize(), { width: 1400, height: 900 });
  });

  test("a command round trip answers with the envelope the bridge expects", async () => {
    const ram = await invokeInPage(app.browser, "get_system_ram_gb");
    assert.equal(ram.ok, true);
    assert.ok(Number.isInteger(ram.value) && ram.value > 0, `unexpected RAM answer ${JSON.stringify(ram)}`);
    assert.deepEqual(await invokeInPage(app.browser, "no_such_command"), {
      ok: false,
      error: "Command no_such_command not found",
    });
  });

  test("a text answer reaches the page exactly as the file holds it", async () => {
    const folder = mkdtempSync(join(tmpdir(), "tolvane-text-answer-"));
    const text = "\uFEFFhead\r\ncafé 😀 \u0000 \\ \"quoted\" \u2028 end\n";
    const path = join(folder, "exact.txt");
    writeFileSync(path, text);
    assert.deepEqual(await invokeInPage(app.browser, "read_text_file", { path }), { ok: true, value: text });
  });

  test("facility calls are checked against the capability and answered by their handlers", async () => {
    const cases = [
      ["path.join", { paths: ["/home/user/Exports", "Report.docx"] }, { ok: true, value: "/home/user/Exports/Report.docx" }],
      ["path.dirname", { path: "/home/user/Exports/Report.docx" }, { ok: true, value: "/home/user/Exports" }],
      ["window.close", {}, { ok: false, error: "Command window.close not allowed by ACL" }],
      ["window.set_title", { title: "x" }, { ok: false, error: "Command window.set_title not allowed by ACL" }],
      ["window.theme", {}, { ok: false, error: "Command window.theme not found" }],
      ["opener.open_url", { url: "file:///etc/passwd" }, { ok: false, error: "Not allowed to open url file:///etc/passwd" }],
    ];
    for (const [cmd, args, expected] of cases) {
      assert.deepEqual(await invokeInPage(app.browser, cmd, args), expected, cmd);
    }
  });

  test("event listeners register and unregister through the events facility", async () => {
    const listen = await invokeInPage(app.browser, "event.listen", { event: "e2e-never-emitted" });
    assert.equal(listen.ok, true);
    assert.ok(Number.isInteger(listen.value));
    assert.deepEqual(
      await invokeInPage(app.browser, "event.unlisten", { event: "e2e-never-emitted", eventId: listen.value }),
      { ok: true, value: null },
    );
  });
});

describe("links", TIMEOUT, () => {
  let app;
  before(async () => {
    app = await startApp();
    await waitForPage(app.browser);
  });
  after(async () => {
    await app?.stop();
  });

  test("only new-window clicks on web, mail and phone links go to the opener", async () => {
    // Each case: link address, target, modifier keys of the click; the opener calls are recorded by
    // wrapping the bridge's postMessage.
    const opened = await app.browser.execute(() => {
      const handler = window.webkit.messageHandlers.tolvane;
      const original = handler.postMessage.bind(handler);
      const calls = [];
      handler.postMessage = (message) => {
        if (message.cmd === "opener.open_url") calls.push(message.args.url);
        return Promise.resolve({ ok: true, value: null });
      };
      const click = (href, target, keys) => {
        const link = document.createElement("a");
        link.href = href;
        if (target) link.target = target;
        link.textContent = href;
        document.body.appendChild(link);
        const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...keys });
        link.dispatchEvent(event);
        link.remove();
        return event.defaultPrevented;
      };
      const prevented = [
        click("https://example.com/blank", "_blank", {}),
        click("https://example.com/ctrl", "", { ctrlKey: true }),
        click("mailto:someone@example.com", "", { shiftKey: true }),
        click("tel:+15551234", "_blank", {}),
        click("file:///etc/passwd", "_blank", {}),
        click("https://example.com/meta", "_blank", { metaKey: true }),
        click("https://example.com/alt", "", { ctrlKey: true, altKey: true }),
      ];
      handler.postMessage = original;
      return { calls, prevented };
    });
    assert.deepEqual(opened.calls, [
      "https://example.com/blank",
      "https://example.com/ctrl",
      "mailto:someone@example.com",
      "tel:+15551234",
    ]);
    assert.deepEqual(opened.prevented, [true, true, true, true, false, false, false]);
    assert.match(await app.browser.getUrl(), /^tolvane:\/\/localhost\//);
  });
});

describe("native dialogs", TIMEOUT, () => {
  test("an open call shows the file dialog with the page's title and waits for the user", async () => {
    const app = await startApp();
    try {
      await waitForPage(app.browser);
      // The call is left pending on purpose: it answers only when the user chooses or cancels.
      await app.browser.execute(() => {
        const post = (cmd, args) => window.webkit.messageHandlers.tolvane.postMessage({ cmd, args });
        window.__dialogAnswers = [];
        post("dialog.open", {
          title: "E2E Attach",
          multiple: true,
          filters: [{ name: "Documents", extensions: ["txt", "md", "pdf"] }],
        }).then((envelope) => window.__dialogAnswers.push(envelope));
      });
      await app.browser.waitUntil(async () => (await x11Window("E2E Attach")) !== null, {
        timeout: 15_000,
        timeoutMsg: "the open dialog did not appear",
      });
      assert.deepEqual(await app.browser.execute(() => window.__dialogAnswers), []);
    } finally {
      await app.stop();
    }
  });
});

describe("restart", TIMEOUT, () => {
  test("the web view's local storage survives a restart on the same data folder", async () => {
    let app = await startApp();
    try {
      await waitForPage(app.browser);
      await app.browser.execute(() => localStorage.setItem("tolvane-e2e-probe", "kept"));
      app = await restartApp(app);
      await waitForPage(app.browser);
      assert.equal(await app.browser.execute(() => localStorage.getItem("tolvane-e2e-probe")), "kept");
    } finally {
      await app.stop();
    }
  });
});

describe("navigation safety", TIMEOUT, () => {
  let app;
  let server;
  let requests = [];
  before(async () => {
    server = createServer((request, response) => {
      requests.push(request.url);
      response.end("<title>foreign</title><script>window.webkit?.messageHandlers?.tolvane?.postMessage({cmd:'get_system_ram_gb'})</script>");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    app = await startApp();
    await waitForPage(app.browser);
  });
  after(async () => {
    await app?.stop();
    server?.close();
  });

  test("the page cannot be replaced by another origin, neither by script nor by a link", async () => {
    const foreign = `http://127.0.0.1:${server.address().port}`;
    await app.browser.execute((url) => {
      location.href = `${url}/by-script`;
    }, foreign);
    await app.browser.execute((url) => {
      const link = document.createElement("a");
      link.href = `${url}/by-link`;
      link.textContent = "foreign link";
      document.body.appendChild(link);
      link.click();
    }, foreign);
    await app.browser.execute((url) => {
      const frame = document.createElement("iframe");
      frame.src = `${url}/by-frame`;
      document.body.appendChild(frame);
    }, foreign);
    // A navigation that was allowed would reach the server at once; give it a generous moment.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.deepEqual(requests, []);
    assert.match(await app.browser.getUrl(), /^tolvane:\/\/localhost\//);
  });

  test("no frame of any address loads, and the page is never replaced by a blank one", async () => {
    await app.browser.execute(() => {
      window.__ranInFrame = false;
      const own = document.createElement("iframe");
      own.id = "own-frame";
      own.src = "tolvane://localhost/index.html";
      document.body.appendChild(own);
      const inline = document.createElement("iframe");
      inline.id = "inline-frame";
      inline.srcdoc = "<script>parent.__ranInFrame = true;</script>";
      document.body.appendChild(inline);
    });
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const frames = await app.browser.execute(() => ({
      own: Boolean(document.getElementById("own-frame").contentDocument?.getElementById("root")),
      ran: window.__ranInFrame,
    }));
    assert.deepEqual(frames, { own: false, ran: false });
    await app.browser.execute(() => {
      document.getElementById("own-frame").remove();
      document.getElementById("inline-frame").remove();
      location.href = "about:blank";
    });
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.match(await app.browser.getUrl(), /^tolvane:\/\/localhost\//);
  });
});

describe("navigation to the address of the page's calls", TIMEOUT, () => {
  let app;
  before(async () => {
    app = await startApp();
    await waitForPage(app.browser);
  });
  after(async () => {
    await app?.stop();
  });

  const storeTexts = () => {
    const folder = join(app.dataHome, "TolvaneLocal");
    return Object.fromEntries(
      readdirSync(folder)
        .filter((name) => name.endsWith(".json"))
        .map((name) => [name, readFileSync(join(folder, name), "utf8")]),
    );
  };

  test("is refused by link, script and form: the page stays, its calls still save and no store changes", async () => {
    // The page writes each store back once after loading it; wait until that is done.
    let before = {};
    await app.browser.waitUntil(
      async () => {
        const now = storeTexts();
        const stable = Object.keys(now).length === 4 && JSON.stringify(now) === JSON.stringify(before);
        before = now;
        return stable;
      },
      { timeout: 20_000, interval: 1_000, timeoutMsg: "the page did not write its stores" },
    );
    const address = await app.browser.getUrl();
    await app.browser.execute(() => {
      window.e2eSameDocument = true;
    });
    const attempts = [
      ["script", "tolvane://localhost/__call/save_chats"],
      ["script", "/__call/save_chats?%7B%7D#top"],
      ["script", "/%5F%5Fcall/save_chats"],
      ["script", "tolvane://localhost//__call/save_chats"],
      ["link", "/__call/save_ai_edit_presets"],
      ["form", "/__call/save_chats"],
    ];
    for (const [how, target] of attempts) {
      await app.browser.execute(
        (how, target) => {
          if (how === "script") {
            location.href = target;
          } else if (how === "link") {
            const link = document.createElement("a");
            link.href = target;
            document.body.appendChild(link);
            link.click();
            link.remove();
          } else {
            const form = document.createElement("form");
            form.method = "post";
            form.action = target;
            const field = document.createElement("input");
            field.name = "data";
            field.value = "[]";
            form.appendChild(field);
            document.body.appendChild(form);
            form.submit();
            form.remove();
          }
        },
        how,
        target,
      );
      await new Promise((resolve) => setTimeout(resolve, 700));
      const page = await app.browser.execute(() => ({
        same: window.e2eSameDocument === true,
        views: document.querySelector("#root > :not([aria-hidden='true'])") !== null,
      }));
      assert.deepEqual(page, { same: true, views: true }, `${how} to ${target}`);
      assert.equal(await app.browser.getUrl(), address, `${how} to ${target}`);
    }
    assert.deepEqual(storeTexts(), before);

    // The page's own call to the same address still saves.
    const text = JSON.stringify([{ id: "1", title: "Still saved", messages: [], createdAt: 1, updatedAt: 1, model: "" }]);
    const envelope = await app.browser.executeAsync((text, done) => {
      fetch("/__call/save_chats", { method: "POST", headers: { "Tolvane-Body-Length": String(text.length) }, body: text })
        .then((response) => response.text())
        .then(done, (error) => done(String(error)));
    }, text);
    assert.equal(JSON.parse(envelope).ok, true, envelope);
    assert.equal(storeTexts()["quick_chats.json"], text);
  });
});

describe("closing the window", TIMEOUT, () => {
  test("closing the window runs the close hook and ends the program", async () => {
    const app = await startApp();
    await waitForPage(app.browser);
    assert.doesNotMatch(app.stderr(), /close requested/);
    await app.stop();
    assert.match(app.stderr(), /\[Tolvane\] close requested/);
  });

  test("a page that has hung when the window is asked to close still lets the program end", async () => {
    const app = await startApp();
    try {
      await waitForPage(app.browser);
      const web = webProcesses(app);
      signalProcesses(web, "SIGSTOP");
      try {
        // The close hook never runs: the window goes once the page has shown no progress for half a
        // minute.
        await closeWindow(app, undefined, 60_000);
      } finally {
        signalProcesses(web, "SIGCONT");
      }
      assert.match(app.stderr(), /\[Tolvane\] close requested/);
      assert.match(
        app.stderr(),
        /\[Tolvane store\] closing without the page's last saves: the page showed no progress for 30 s after the close request, so changes it had not sent by then are not saved\n/,
      );
    } finally {
      await app.stop();
    }
  });
});

describe("the program's window under a tooltip", TIMEOUT, () => {
  /** The shown windows titled as the program is that are tooltips, found by title as xdotool finds any. */
  async function tooltips() {
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", "^Tolvane Local$"]).catch(() => ({ stdout: "" }));
    const found = [];
    for (const id of stdout.split("\n").filter(Boolean)) {
      const { stdout: type } = await run("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"]).catch(() => ({ stdout: "" }));
      if (type.includes("_NET_WM_WINDOW_TYPE_TOOLTIP")) found.push(id);
    }
    return found;
  }

  test("while the page's tooltip shows, input and a close reach the program's window", async () => {
    // With a model server answering, the page shows its sidebar and the Settings button there.
    const server = await startModelServer({ models: ["qwen3:8b"] });
    const app = await startApp({ env: { TOLVANE_MODEL_SERVER: server.address } });
    try {
      await waitForSettled(app.browser);
      const window = await programWindow();
      // The pointer rests on a control with a title: GTK shows the title in a tooltip window, which
      // bears the program's name as its own title.
      await pointerButtons(window, await pointIn(app.browser, ".settings-entry-btn"));
      await app.browser.waitUntil(async () => (await tooltips()).length > 0, {
        timeout: 15_000,
        timeoutMsg: "no tooltip appeared over the Settings button",
      });
      assert.equal(await programWindow(), window);
      assert.notEqual((await tooltips()).length, 0, "the tooltip went before the close");
      await closeWindow(app);
      assert.match(app.stderr(), /\[Tolvane\] close requested/);
    } finally {
      await app.stop();
      await server.stop();
    }
  });
});
