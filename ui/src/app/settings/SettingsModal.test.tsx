import { act, fireEvent, screen } from "@testing-library/react";
import { setBridge, webkitBridge } from "../../native/bridge";
import { FakeBridge } from "../../native/fakeBridge";
import { renderShell, settle } from "../testing/appHarness";
import { SETTINGS_KEY } from "./appSettings";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
});
afterEach(() => {
  setBridge(webkitBridge);
  localStorage.clear();
});

function open(tab?: "general" | "support" | "updates") {
  const shell = renderShell();
  shell.set((app) => app.openSettings());
  if (tab) fireEvent.click(screen.getByRole("tab", { name: tab[0].toUpperCase() + tab.slice(1) }));
  return shell;
}

describe("window", () => {
  test("opens on General, and the overlay and the close mark close it; a click inside does not", () => {
    const shell = open();
    expect(screen.getByRole("tab", { name: "General" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByText("AI Settings"));
    expect(shell.app.settingsOpen).toBe(true);
    fireEvent.click(document.querySelector(".modal-overlay")!);
    expect(shell.app.settingsOpen).toBe(false);
    shell.set((app) => app.openSettings());
    fireEvent.click(screen.getByText("✕"));
    expect(shell.app.settingsOpen).toBe(false);
  });
});

describe("General tab", () => {
  test("the model library stands under its heading, after the storage settings", () => {
    open();
    const heading = screen.getByText("Manage quick model list");
    const library = document.querySelector(".model-lib")!;
    expect(heading.parentElement!.contains(library)).toBe(true);
    expect(heading.compareDocumentPosition(library) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(screen.getByText("Storage").compareDocumentPosition(heading) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  test("with nothing stored every row shows Balanced as active", () => {
    open();
    const active = [...document.querySelectorAll(".settings-choice-btn.active")].map((b) => b.textContent);
    expect(active).toEqual(["Balanced", "Balanced", "Balanced"]);
  });

  test("a click writes the whole record, keeping unknown values and keys", () => {
    localStorage.setItem(SETTINGS_KEY, '{"contextSize":"huge","extra":1}');
    const shell = open();
    expect(document.querySelectorAll(".settings-choice-btn.active")).toHaveLength(2);
    fireEvent.click(screen.getByText("Keep ready"));
    expect(localStorage.getItem(SETTINGS_KEY)).toBe(
      '{"contextSize":"huge","keepAlive":"ready","responseStyle":"balanced","extra":1}',
    );
    expect(shell.app.settings.keepAlive).toBe("ready");
  });

  test("two changes before a redraw both survive", () => {
    const shell = open();
    act(() => {
      shell.app.saveSettings({ contextSize: "larger" });
      shell.app.saveSettings({ responseStyle: "creative" });
    });
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!)).toMatchObject({
      contextSize: "larger",
      responseStyle: "creative",
    });
  });

  test("Clear empties the page's caches after the command succeeds", async () => {
    bridge.on("clear_doc_cache", () => null);
    const debug = vi.spyOn(console, "debug").mockImplementation(() => undefined);
    const shell = open();
    shell.app.setFileStatus(["f"], { status: "ready", chunkCount: 1 });
    shell.app.fullTextByPath.current.set("/a", "text");
    shell.app.chunkRowsByPath.current.set("/a", []);
    fireEvent.click(screen.getByText("Clear document cache"));
    expect(screen.getByText("Clear document cache?")).toBeTruthy();
    fireEvent.click(screen.getByText("Clear"));
    expect(screen.queryByText("Clear document cache?")).toBeNull();
    await settle();
    expect(shell.app.fileStatuses.size + shell.app.fullTextByPath.current.size).toBe(0);
    expect(shell.app.chunkRowsByPath.current.size).toBe(0);
    expect(debug).toHaveBeenCalledWith("[Tolvane cache] document cache cleared");
    debug.mockRestore();
  });

  test("a failed clear only warns and leaves the caches", async () => {
    bridge.on("clear_doc_cache", () => {
      throw "database locked";
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const shell = open();
    shell.app.fullTextByPath.current.set("/a", "text");
    shell.app.setFileStatus(["f"], { status: "ready", chunkCount: 1 });
    fireEvent.click(screen.getByText("Clear document cache"));
    fireEvent.click(screen.getByText("Clear"));
    await settle();
    expect(warn).toHaveBeenCalledWith("[Tolvane cache] clear failed:", "database locked");
    expect(shell.app.fullTextByPath.current.size).toBe(1);
    expect(shell.app.fileStatuses.size).toBe(1);
    warn.mockRestore();
  });

  test("Cancel and the overlay leave the cache untouched", () => {
    open();
    fireEvent.click(screen.getByText("Clear document cache"));
    fireEvent.click(screen.getByText("Cancel"));
    fireEvent.click(screen.getByText("Clear document cache"));
    const overlays = document.querySelectorAll(".modal-overlay");
    fireEvent.click(overlays[overlays.length - 1]);
    expect(screen.queryByText("Clear document cache?")).toBeNull();
    expect(bridge.callsOf("clear_doc_cache")).toEqual([]);
  });
});

describe("Support tab", () => {
  test.each([
    ["copied", () => Promise.resolve(), "Diagnostics copied."],
    ["failed", () => Promise.reject(new Error("denied")), "Could not copy diagnostics."],
  ])("a copy that is %s says so", async (_name, writeText, message) => {
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: (t: string) => (written.push(t), writeText()) },
    });
    open("support");
    fireEvent.click(screen.getByText("Copy diagnostics"));
    await settle();
    expect(screen.getByText(message)).toBeTruthy();
    expect(JSON.parse(written[0])).toMatchObject({ appName: "Tolvane Local", currentMode: "workspace" });
  });
});

describe("Updates tab", () => {
  const record = { version: "0.2.0", date: null, body: null, handle: 7 };

  test("a check that finds an update offers the install", async () => {
    bridge.on("updater.check", () => record);
    open("updates");
    expect(screen.getByText("No update check has run yet.")).toBeTruthy();
    expect(screen.getByText("Last checked: Not yet")).toBeTruthy();
    fireEvent.click(screen.getByText("Check for updates"));
    expect(screen.getByText("Checking...")).toBeTruthy();
    await settle();
    expect(screen.getByRole("status").textContent).toBe("Update 0.2.0 is available.");
    expect(screen.getByText("Install update")).toBeTruthy();
    expect(screen.queryByText("Last checked: Not yet")).toBeNull();
  });

  test("a check that cannot reach the endpoint shows an alert and no install", async () => {
    bridge.on("updater.check", () => {
      throw "network";
    });
    open("updates");
    fireEvent.click(screen.getByText("Check for updates"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Update check unavailable right now.");
    expect(screen.queryByText("Install update")).toBeNull();
  });

  test("install pressed twice starts one download; afterwards both buttons stay out of reach", async () => {
    bridge.on("updater.check", () => record);
    let finish!: () => void;
    bridge.on("updater.download_and_install", (args) => {
      bridge.emit(args.channel as string, { event: "Started", data: { contentLength: 10 } });
      return new Promise<null>((resolve) => (finish = () => resolve(null)));
    });
    const shell = open("updates");
    fireEvent.click(screen.getByText("Check for updates"));
    await settle();
    act(() => {
      void shell.app.installUpdate();
      void shell.app.installUpdate();
    });
    await settle();
    expect(bridge.callsOf("updater.download_and_install")).toEqual([{ handle: 7, channel: expect.any(String) }]);
    expect(screen.getByRole("status").textContent).toBe("Downloading update 0.2.0...");
    const channel = bridge.callsOf("updater.download_and_install")[0].channel as string;
    act(() => bridge.emit(channel, { event: "Finished" }));
    expect(screen.getByRole("status").textContent).toBe("Installing update...");
    finish();
    await settle();
    expect(screen.getByRole("status").textContent).toBe("Update installed. Restart Tolvane Local to finish.");
    expect((screen.getByText("Check for updates") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByText("Install update")).toBeNull();
    await act(() => shell.app.checkForUpdates());
    expect(bridge.callsOf("updater.check")).toHaveLength(1);
  });

  test("a failed install hides the install button until a new check finds the update", async () => {
    bridge.on("updater.check", () => record);
    bridge.on("updater.download_and_install", () => {
      throw "signature";
    });
    const shell = open("updates");
    fireEvent.click(screen.getByText("Check for updates"));
    await settle();
    fireEvent.click(screen.getByText("Install update"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Update install unavailable right now.");
    expect(screen.queryByText("Install update")).toBeNull();
    await act(() => shell.app.installUpdate());
    expect(bridge.callsOf("updater.download_and_install")).toHaveLength(1);
  });

  test("closing during a download and reopening shows the download, on General", async () => {
    bridge.on("updater.check", () => record);
    bridge.on("updater.download_and_install", () => new Promise(() => undefined));
    const shell = open("updates");
    fireEvent.click(screen.getByText("Check for updates"));
    await settle();
    fireEvent.click(screen.getByText("Install update"));
    await settle();
    fireEvent.click(screen.getByText("✕"));
    shell.set((app) => app.openSettings());
    expect(screen.getByRole("tab", { name: "General" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByRole("tab", { name: "Updates" }));
    expect(screen.getByRole("status").textContent).toBe("Downloading update 0.2.0...");
  });
});
