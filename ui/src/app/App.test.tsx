import { act, screen } from "@testing-library/react";
import { builtInPresets } from "../chat/presets";
import {
  lastSaved,
  readyServices,
  renderApp,
  restoreBridge,
  session,
  settle,
  startupBridge,
} from "./testing/appHarness";

afterEach(() => {
  restoreBridge();
  localStorage.clear();
});

const LOADS = ["load_chats", "load_workspace_chats", "load_documents", "load_ai_edit_presets"];

test("the four stores load one after the other in their fixed order, then the machine figures", async () => {
  const bridge = startupBridge();
  await renderApp(bridge);
  const order = bridge.calls.map((c) => c.cmd).filter((c) => !c.startsWith("save_"));
  expect(order).toEqual([...LOADS, "list_models", "get_system_ram_gb", "get_gpu_info"]);
});

test("a stored session without a model, blocks or files is written back normalised", async () => {
  const stored = [{ id: "1", title: "Kept", messages: [], createdAt: 1, updatedAt: 1, model: null, note: "x" }];
  const bridge = startupBridge({
    chats: JSON.stringify([{ id: "q", title: "Q", messages: [], createdAt: 1, updatedAt: 1 }]),
    workspace: JSON.stringify(stored),
    documents: '{"collectedItems":[{"id":"c","archived":true}],"extra":1}',
  });
  await renderApp(bridge);
  expect(lastSaved(bridge, "save_chats")).toEqual([
    { id: "q", title: "Q", messages: [], createdAt: 1, updatedAt: 1, model: "" },
  ]);
  expect(lastSaved(bridge, "save_workspace_chats")).toEqual([
    { ...stored[0], model: "", workspaceBlocks: [], files: [] },
  ]);
  expect(bridge.callsOf("save_documents").map((c) => c.data)).toEqual([
    '{"collectedItems":[{"id":"c","archived":true}],"documents":[]}',
  ]);
  expect(screen.getByText("Kept", { selector: ".history-title" })).toBeTruthy();
});

describe("a store that cannot be loaded falls back, is kept beside the file, and is saved from then on", () => {
  test.each([
    ["the command fails", new Error("Permission denied")],
    ["the text is not JSON", "{not json"],
    ["the text is not a list", '{"id":"1"}'],
    ["a record has no messages", '[{"id":"1","title":"T","messages":[]},{"id":"2","title":"T"}]'],
  ])("quick chats: %s gives one new active New chat, written at once", async (_name, text) => {
    const bridge = startupBridge({ chats: text });
    await renderApp(bridge);
    const saved = lastSaved(bridge, "save_chats");
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({ title: "New chat", model: "", messages: [] });
    expect(bridge.callsOf("save_chats")[0].keepUnreadable).toBe(true);
  });

  test("workspace chats that fail to load stay empty; the next change keeps the file, later ones do not", async () => {
    const bridge = startupBridge({ workspace: "[oops" });
    await renderApp(bridge);
    expect(bridge.callsOf("save_workspace_chats")).toEqual([]);
    expect(screen.getByText("New workspace", { selector: ".chat-title" })).toBeTruthy();
    await act(async () => screen.getByText("New workspace", { selector: ".new-chat-label" }).click());
    await settle();
    expect(lastSaved(bridge, "save_workspace_chats")).toHaveLength(1);
    await act(async () => screen.getByText("New workspace", { selector: ".new-chat-label" }).click());
    await settle();
    expect(bridge.callsOf("save_workspace_chats").map((c) => c.keepUnreadable)).toEqual([true, undefined]);
  });

  test.each([
    ["an empty list", "[]", undefined],
    ["a failed load", new Error("boom"), true],
    ["a list of non-records", "[1,2]", true],
    ["a preset without an id", '[{"id":"user-1","title":"A"},{"title":"B"}]', true],
    ["an object", '{"id":"seed-1"}', true],
  ])("presets: %s gives the six built-in presets", async (_name, text, keep) => {
    const bridge = startupBridge({ presets: text });
    await renderApp(bridge);
    expect(lastSaved(bridge, "save_ai_edit_presets")).toEqual(builtInPresets);
    expect(bridge.callsOf("save_ai_edit_presets")[0].keepUnreadable).toBe(keep);
  });

  test("documents that fail to load are kept by their first save; stores that loaded never ask", async () => {
    const bridge = startupBridge({ documents: '{"collectedItems":[1]}', chats: JSON.stringify([session("q")]) });
    await renderApp(bridge);
    expect(bridge.callsOf("save_documents")).toEqual([]);
    expect(bridge.callsOf("save_chats").every((c) => c.keepUnreadable === undefined)).toBe(true);
  });

  test("stored presets keep their order; built-ins get their texts back and missing ones are added", async () => {
    const stored = [
      { id: "user-1", title: "Mine", prompt: "p", createdAt: 9 },
      { id: "seed-2", title: "Renamed", prompt: "changed", createdAt: 0, pinned: true },
    ];
    const bridge = startupBridge({ presets: JSON.stringify(stored) });
    await renderApp(bridge);
    const saved = lastSaved<{ id: string; title: string; pinned?: boolean }[]>(bridge, "save_ai_edit_presets");
    expect(saved.map((p) => p.id)).toEqual(["user-1", "seed-2", "seed-1", "seed-3", "seed-4", "seed-5", "seed-6"]);
    expect(saved[1]).toMatchObject({ title: "Improve clarity", pinned: true });
  });
});

describe("first-run decision", () => {
  test("no session and no document clears the setup flag and resets the quick picker", async () => {
    localStorage.setItem("tolvane-setup-complete", "true");
    const bridge = startupBridge({
      documents: '{"collectedItems":[{"archived":true}],"documents":[]}',
    });
    // No eligible model either, so the first-run wizard opens and leaves the flag unset.
    bridge.on("list_models", () => []);
    const defaults = vi.fn(() => ["a", "b"]);
    await renderApp(bridge, readyServices({ defaultQuickPickerIds: defaults }));
    expect(localStorage.getItem("tolvane-setup-complete")).toBeNull();
    expect(defaults).toHaveBeenCalled();
  });

  test.each([
    ["a stored quick chat", { chats: JSON.stringify([session("q")]) }],
    ["a stored workspace", { workspace: JSON.stringify([session("w")]) }],
    ["an unarchived collected item", { documents: '{"collectedItems":[{"id":"c"}]}' }],
    ["a document", { documents: '{"documents":[{"id":"d"}]}' }],
  ])("%s keeps the setup flag", async (_name, texts) => {
    localStorage.setItem("tolvane-setup-complete", "true");
    await renderApp(startupBridge(texts));
    expect(localStorage.getItem("tolvane-setup-complete")).toBe("true");
  });
});

describe("bring-up and the default model", () => {
  test("the status leaves starting only after the default model is in place", async () => {
    const bridge = startupBridge({
      workspace: JSON.stringify([session("w", { model: "" }), session("v", { model: "other" })]),
    });
    bridge.on("list_models", () => ["qwen3:8b"]);
    await renderApp(bridge, readyServices({ pickDefaultModel: () => "qwen3:8b" }));
    // No user content: every session takes the default, whatever it had.
    expect(lastSaved(bridge, "save_workspace_chats").map((s) => s.model)).toEqual(["qwen3:8b", "qwen3:8b"]);
    expect(document.querySelector(".ollama-dot")!.className).toBe("ollama-dot ready");
  });

  test("with user content only sessions without a model get the default", async () => {
    const bridge = startupBridge({
      workspace: JSON.stringify([
        session("w", { model: "", files: [{ id: "f" }] }),
        session("v", { model: "other" }),
      ]),
    });
    bridge.on("list_models", () => ["qwen3:8b"]);
    await renderApp(bridge, readyServices({ pickDefaultModel: () => "qwen3:8b" }));
    expect(lastSaved(bridge, "save_workspace_chats").map((s) => s.model)).toEqual(["qwen3:8b", "other"]);
  });

  test.each(["not-installed", "unavailable"] as const)(
    "a server that is %s lists no models but still reads the machine figures",
    async (status) => {
      const bridge = startupBridge();
      await renderApp(bridge, readyServices({ bringUpOllama: async () => status }));
      expect(bridge.callsOf("list_models")).toEqual([]);
      expect(bridge.callsOf("get_system_ram_gb")).toHaveLength(1);
      // A first run without a usable server settles on the wizard's engine step.
      expect(screen.getByText("Set up local AI")).toBeTruthy();
      expect(screen.queryByText("Ollama is installed but not responding. Open it from your applications, then retry.") !== null).toBe(
        status === "unavailable",
      );
    },
  );

  test("the wizard's code is fetched as the bring-up starts, and the status waits for it", async () => {
    const steps: string[] = [];
    let arrive!: () => void;
    let bringUpDone!: (status: "not-installed") => void;
    const services = readyServices({
      bringUpOllama: () => {
        steps.push("bring-up");
        return new Promise((resolve) => (bringUpDone = resolve));
      },
      loadSetupWizard: () => {
        steps.push("wizard code");
        return new Promise((resolve) => (arrive = resolve));
      },
    });
    const bridge = startupBridge();
    await renderApp(bridge, services);
    expect(steps).toEqual(["wizard code", "bring-up"]);
    await act(async () => bringUpDone("not-installed"));
    await settle();
    // The interface stays, starting, until the wizard could take its place whole.
    expect(document.querySelector(".ollama-dot.starting")).not.toBeNull();
    expect(document.querySelector(".setup-gate")).toBeNull();
    await act(async () => arrive());
    await settle();
    expect(screen.getByText("Set up local AI")).toBeTruthy();
  });

  test("a bring-up whose probe fails settles as unavailable instead of starting forever", async () => {
    const bridge = startupBridge();
    await renderApp(bridge, readyServices({ bringUpOllama: () => Promise.reject("probe failed") }));
    expect(screen.getByText("Ollama is installed but not responding. Open it from your applications, then retry.")).toBeTruthy();
  });

  test.each([
    ["fails", () => Promise.reject("down")],
    ["answers an empty list", () => []],
  ])("a model list that %s keeps the current session's model", async (_name, answer) => {
    const stored = [session("w", { model: "llama3:8b", messages: [{ role: "user", content: "hi" }] })];
    const bridge = startupBridge({ workspace: JSON.stringify(stored) });
    bridge.on("list_models", answer);
    await renderApp(bridge);
    await settle();
    expect(bridge.callsOf("save_workspace_chats").map((c) => JSON.parse(c.data as string)[0].model)).toEqual([
      "llama3:8b",
    ]);
  });

  test("failing model list and machine figures leave the page settled", async () => {
    const bridge = startupBridge();
    bridge.on("list_models", () => {
      throw "down";
    });
    bridge.on("get_system_ram_gb", () => {
      throw "no";
    });
    await renderApp(bridge);
    // Ready without any listed model: the first run asks for a model.
    expect(screen.getByText("Choose a model")).toBeTruthy();
    expect(bridge.callsOf("get_gpu_info")).toHaveLength(1);
  });
});

test("mounting twice, as the development check does, starts up once", async () => {
  const bridge = startupBridge();
  const { StrictMode } = await import("react");
  const { render } = await import("@testing-library/react");
  const { App } = await import("./App");
  const { setBridge } = await import("../native/bridge");
  setBridge(bridge);
  render(
    <StrictMode>
      <App services={readyServices()} />
    </StrictMode>,
  );
  await settle();
  expect(bridge.callsOf("load_chats")).toHaveLength(1);
});

test("the theme left over from an earlier version is removed at mount", async () => {
  document.documentElement.setAttribute("data-theme", "light");
  localStorage.setItem("tolvane-theme", "light");
  await renderApp(startupBridge());
  expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
  expect(localStorage.getItem("tolvane-theme")).toBeNull();
});
