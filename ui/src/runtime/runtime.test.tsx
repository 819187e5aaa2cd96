import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { newChatSession, type ChatSession, type Mode } from "../app/sessions/chatSession";
import { selectCurrentModel } from "../app/sessions/sessionSelectors";
import { AppEffects } from "../app/store/AppEffects";
import { AppStoreContext, createAppStore, type AppState } from "../app/store/appStore";
import { ModelLibrary, ModelPicker, RemoveModelConfirm as RemoveModelQuestion, SetupWizard } from "../app/slots";
import { useAppStore } from "../app/store/appStore";
import { setBridge } from "../native/bridge";
import { FakeBridge } from "../native/fakeBridge";
import { catalogEntry } from "./catalog";
import { RemoveModelConfirm } from "./RemoveModelConfirm";

interface HarnessOptions {
  quickChats?: ChatSession[];
  workspaceChats?: ChatSession[];
  mode?: Mode;
  hasUserContent?: boolean;
  anyTaskBusy?: boolean;
  /** The remove question is drawn above the picker, as the page draws it. */
  removeQuestion?: boolean;
}

/** What a test reads: the runtime's state and operations are both in the store's state. */
interface Harness {
  cells: AppState;
  runtime: AppState;
  quickChats: ChatSession[];
  workspaceChats: ChatSession[];
  activeWorkspaceId: string;
  currentModel: string;
}

function Root({ removeQuestion }: { removeQuestion: boolean }) {
  const setupShown = useAppStore((s) => s.setupStep !== "idle");
  if (setupShown) return <SetupWizard />;
  return (
    <>
      <ModelPicker />
      <ModelLibrary />
      {removeQuestion && <RemoveModelQuestion />}
    </>
  );
}

function mount(options: HarnessOptions = {}) {
  const store = createAppStore();
  const s = store.getState();
  const quickChats = options.quickChats ?? [newChatSession({ id: "q1" })];
  const workspaceChats = options.workspaceChats ?? [];
  s.setMode(options.mode ?? "quick");
  s.setQuickChats(quickChats);
  s.setWorkspaceChats(workspaceChats);
  s.setActiveQuickChatId(quickChats[0]?.id ?? "");
  s.setActiveWorkspaceId(workspaceChats[0]?.id ?? "");
  // User content and a running task, without touching the sessions under test: a stored document
  // and an AI edit in progress.
  if (options.hasUserContent) {
    s.setDocumentsStore({ collectedItems: [], documents: [{ id: "1", title: "Doc", sections: [], createdAt: 1, updatedAt: 1 }] });
  }
  if (options.anyTaskBusy) store.setState({ aiEditRunning: true });
  render(
    <AppStoreContext.Provider value={store}>
      <AppEffects />
      <Root removeQuestion={options.removeQuestion ?? false} />
    </AppStoreContext.Provider>,
  );
  return (): Harness => {
    const state = store.getState();
    return {
      cells: state,
      runtime: state,
      quickChats: state.quickChats,
      workspaceChats: state.workspaceChats,
      activeWorkspaceId: state.activeWorkspaceId,
      currentModel: selectCurrentModel(state),
    };
  };
}

const picker = () => document.querySelector<HTMLElement>(".model-picker")!;

const flush = () => act(async () => new Promise<void>((resolve) => setTimeout(resolve, 0)));

let bridge: FakeBridge;
beforeEach(() => {
  localStorage.clear();
  bridge = new FakeBridge();
  setBridge(bridge);
});
afterEach(() => vi.useRealTimers());

function controlledPull() {
  let finish: () => void = () => undefined;
  let fail: (error: string) => void = () => undefined;
  bridge.on("pull_model", () => new Promise((resolve, reject) => ((finish = () => resolve(null)), (fail = reject))));
  return { finish: () => finish(), fail: (error: string) => fail(error) };
}

test("a pull shows its progress, finalizes, gives the session the model and clears after 700 ms", async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  let installed: string[] = [];
  bridge.on("list_models", () => installed);
  const pull = controlledPull();
  const h = mount({ quickChats: [newChatSession({ id: "q1" }), newChatSession({ id: "q2", model: "aya:8b" })] });
  act(() => h().cells.setQuickPickerIds(["qwen3:8b"]));
  act(() => h().cells.setModelPickerOpen(true));
  fireEvent.click(screen.getAllByText("Install")[0]);
  await flush();
  expect(h().cells.pullState).toEqual({ model: "qwen3:8b", stage: "pulling" });

  act(() => bridge.emit("model-pull-progress", { status: "pulling manifest" }));
  expect(within(picker()).getByText("Downloading")).toBeTruthy();
  expect(document.querySelector(".model-trigger-name")?.textContent).toBe("Installing…");
  expect(document.querySelector(".model-lib-progress")?.textContent).toBe("Installing…");
  act(() => bridge.emit("model-pull-progress", { status: "pulling abc", completed: 250, total: 1000 }));
  expect(screen.getAllByText("25%").length).toBeGreaterThan(0);
  act(() => bridge.emit("model-pull-progress", { status: "verifying sha256 digest", completed: 1000, total: 1000 }));
  expect(h().cells.pullState?.stage).toBe("verifying");

  installed = ["qwen3:8b"];
  await act(async () => pull.finish());
  await flush();
  expect(h().cells.pullState).toEqual({ model: "qwen3:8b", stage: "finalizing" });
  expect(h().cells.installedModels).toEqual(["qwen3:8b"]);
  expect(h().quickChats.map((s) => s.model)).toEqual(["qwen3:8b", "aya:8b"]);
  await act(async () => vi.advanceTimersByTimeAsync(700));
  expect(h().cells.pullState).toBeNull();
});

test("a pull that fails for disk space shows it, and the clearing timer spares a new pull's state", async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  bridge.on("list_models", () => []);
  const pull = controlledPull();
  const h = mount();
  act(() => void h().runtime.startModelPull("qwen3:8b"));
  await flush();
  await act(async () => pull.fail("Tolvane_ERR:disk_space"));
  await flush();
  expect(h().cells.pullState).toEqual({ model: "qwen3:8b", stage: "failed", errorKind: "disk_space" });
  act(() => h().cells.setModelPickerOpen(true));
  expect(screen.getByText("Disk full")).toBeTruthy();
  const retry = screen.getByText("Free space");
  expect(retry.getAttribute("title")).toBe(
    "Not enough disk space to finish installing this model. Free up space, then try again.",
  );
  expect((screen.getAllByText("Install")[0] as HTMLButtonElement).disabled).toBe(true);

  await act(async () => vi.advanceTimersByTimeAsync(1000));
  fireEvent.click(retry);
  await flush();
  expect(h().cells.pullState?.stage).toBe("pulling");
  await act(async () => vi.advanceTimersByTimeAsync(2000));
  expect(h().cells.pullState?.stage).toBe("pulling");
});

test("switching models unloads the previous one once; the active row does not respond", async () => {
  bridge.on("ollama_unload", () => null);
  const h = mount({ quickChats: [newChatSession({ id: "q1", model: "qwen3:8b" })] });
  act(() => h().cells.setInstalledModels(["qwen3:8b", "mistral-nemo:12b"]));
  act(() => h().cells.setModelPickerOpen(true));
  fireEvent.click(within(picker()).getByText("Recommended"));
  expect(bridge.callsOf("ollama_unload")).toEqual([]);
  fireEvent.click(within(picker()).getByText("Balanced"));
  await flush();
  expect(bridge.callsOf("ollama_unload")).toEqual([{ model: "qwen3:8b" }]);
  expect(h().currentModel).toBe("mistral-nemo:12b");
  expect(h().cells.modelPickerOpen).toBe(false);
});

test("the picker is used from the keyboard: the arrows reach its installed rows, Enter chooses, Escape closes, the focus returns", async () => {
  bridge.on("ollama_unload", () => null);
  const h = mount({ quickChats: [newChatSession({ id: "q1", model: "qwen3:8b" })] });
  act(() => {
    h().cells.setQuickPickerIds(["qwen3:8b", "mistral-nemo:12b", "gemma4:e2b", "gpt-oss:20b"]);
    h().cells.setInstalledModels(["qwen3:8b", "mistral-nemo:12b", "gpt-oss:20b"]);
  });
  const trigger = document.querySelector<HTMLButtonElement>(".model-trigger")!;
  const focused = () => document.activeElement as HTMLElement;
  const focusedModel = () => focused().querySelector(".model-picker-subtitle")?.textContent;
  const press = (key: string) => fireEvent.keyDown(focused(), { key });
  const label = (id: string) => catalogEntry(id)!.label;

  // The active model and the one not installed are passed over.
  trigger.focus();
  fireEvent.click(trigger);
  expect(focusedModel()).toBe(label("mistral-nemo:12b"));
  press("ArrowDown");
  expect(focusedModel()).toBe(label("gpt-oss:20b"));
  press("ArrowDown");
  expect(focusedModel()).toBe(label("mistral-nemo:12b"));
  press("ArrowUp");
  expect(focusedModel()).toBe(label("gpt-oss:20b"));
  // Enter on a row's own button is that button's.
  focused().querySelector<HTMLButtonElement>(".model-picker-remove")!.focus();
  press("Enter");
  expect(h().currentModel).toBe("qwen3:8b");
  press("Escape");
  expect(picker()).toBeNull();
  expect(focused()).toBe(trigger);
  expect(h().currentModel).toBe("qwen3:8b");

  fireEvent.click(trigger);
  press("ArrowUp");
  press("Enter");
  await flush();
  expect(h().currentModel).toBe("gpt-oss:20b");
  expect(bridge.callsOf("ollama_unload")).toEqual([{ model: "qwen3:8b" }]);
  expect(picker()).toBeNull();
  expect(focused()).toBe(trigger);
});

const focused = () => document.activeElement as HTMLElement;
const pressOnFocus = (key: string, shiftKey = false) => fireEvent.keyDown(focused(), { key, shiftKey });
const question = () => document.querySelector<HTMLElement>(".modal-overlay");

test.each([
  ["Escape", () => pressOnFocus("Escape")],
  [
    "Escape pressed on the picker under it",
    (remove: HTMLElement) => {
      remove.focus();
      pressOnFocus("Escape");
    },
  ],
  ["its Cancel", () => fireEvent.click(within(question()!).getByText("Cancel"))],
  ["a click on its background", () => fireEvent.click(question()!)],
])("%s closes the remove question alone: the picker stays open, the focus back on the Remove that asked", (_, dismiss) => {
  const h = mount({ quickChats: [newChatSession({ id: "q1", model: "qwen3:8b" })], removeQuestion: true });
  act(() => h().cells.setInstalledModels(["qwen3:8b", "mistral-nemo:12b"]));
  const trigger = document.querySelector<HTMLButtonElement>(".model-trigger")!;
  fireEvent.click(trigger);
  const remove = within(picker()).getByText("Remove");
  remove.focus();
  fireEvent.click(remove);
  // The focus is in the question, not on the picker under its overlay.
  expect(question()!.contains(focused())).toBe(true);
  expect(focused().textContent).toBe("Cancel");

  dismiss(remove);
  expect(question()).toBeNull();
  expect(h().cells.modelPendingRemoval).toBeNull();
  expect(picker()).not.toBeNull();
  expect(focused()).toBe(remove);
  // The next Escape is the picker's.
  pressOnFocus("Escape");
  expect(picker()).toBeNull();
  expect(focused()).toBe(trigger);
  expect(bridge.callsOf("remove_model")).toEqual([]);
});

test("Tab and Shift+Tab go round the open picker's buttons and never leave it", () => {
  const h = mount({ quickChats: [newChatSession({ id: "q1", model: "qwen3:8b" })] });
  act(() => {
    h().cells.setQuickPickerIds(["qwen3:8b", "mistral-nemo:12b", "gemma4:e2b", "gpt-oss:20b"]);
    h().cells.setInstalledModels(["qwen3:8b", "mistral-nemo:12b", "gpt-oss:20b"]);
  });
  const trigger = document.querySelector<HTMLButtonElement>(".model-trigger")!;
  const where = () => {
    const row = focused().closest(".model-picker-row")?.querySelector(".model-picker-subtitle")?.textContent;
    return focused().tagName === "BUTTON" ? [row, focused().textContent].filter(Boolean).join(" ") : `row ${row}`;
  };
  const walk = (shiftKey: boolean) =>
    Array.from({ length: 5 }, () => {
      pressOnFocus("Tab", shiftKey);
      return where();
    });
  const [mistral, gpt, gemma] = ["mistral-nemo:12b", "gpt-oss:20b", "gemma4:e2b"].map((id) => catalogEntry(id)!.label);

  trigger.focus();
  fireEvent.click(trigger);
  expect(where()).toBe(`row ${mistral}`);
  expect(walk(false)).toEqual([`${mistral} Remove`, `${gpt} Remove`, `${gemma} Install`, "Manage quick model list", `${mistral} Remove`]);
  // From a row, Shift+Tab goes back from that row; before the first button it comes round from the end.
  pressOnFocus("ArrowUp");
  expect(where()).toBe(`row ${gpt}`);
  expect(walk(true)).toEqual([`${mistral} Remove`, "Manage quick model list", `${gemma} Install`, `${gpt} Remove`, `${mistral} Remove`]);
  expect(picker()).not.toBeNull();
});

test("a model removed from the picker takes its button away; Tab then goes back into the picker, not to the page under it", async () => {
  let installed = ["qwen3:8b", "mistral-nemo:12b"];
  bridge.on("list_models", () => installed).on("remove_model", () => {
    installed = ["qwen3:8b"];
    return null;
  });
  const h = mount({ quickChats: [newChatSession({ id: "q1", model: "qwen3:8b" })], removeQuestion: true });
  act(() => h().cells.setInstalledModels(installed));
  fireEvent.click(document.querySelector(".model-trigger")!);
  const remove = within(picker()).getByText("Remove");
  remove.focus();
  fireEvent.click(remove);
  fireEvent.click(question()!.querySelector(".modal-delete")!);
  await flush();
  expect(bridge.callsOf("remove_model")).toEqual([{ name: "mistral-nemo:12b" }]);
  expect(remove.isConnected).toBe(false);
  // Shift+Tab also as WebKitGTK reports it, without a name for its key (ISO_Left_Tab).
  for (const key of [{ key: "Tab" }, { key: "Tab", shiftKey: true }, { key: "Unidentified", code: "Tab", shiftKey: true }]) {
    act(() => focused().blur());
    expect(focused()).toBe(document.body);
    fireEvent.keyDown(document.body, key);
    expect(picker().contains(focused())).toBe(true);
    expect(focused().tagName).toBe("BUTTON");
  }
});

test.each([
  ["a row between others: the next row", ["qwen2.5:14b-instruct"], "row GPT OSS 20B"],
  ["the last row: the row before it", ["gpt-oss:20b"], "row Qwen 2.5 14B"],
  ["the two last rows, one after the other: the rows before them", ["gpt-oss:20b", "qwen2.5:14b-instruct"], "row Mistral Nemo 12B"],
  ["every row: the picker's own Manage quick model list", ["mistral-nemo:12b", "qwen2.5:14b-instruct", "gpt-oss:20b"], "Manage quick model list"],
])("removing %s takes the focus at once and keeps it there", async (_, removed, expected) => {
  let installed = ["qwen3:8b", "mistral-nemo:12b", "qwen2.5:14b-instruct", "gpt-oss:20b"];
  bridge.on("list_models", () => installed).on("remove_model", ({ name }) => {
    installed = installed.filter((id) => id !== name);
    return null;
  });
  bridge.on("ollama_unload", () => null);
  const h = mount({ quickChats: [newChatSession({ id: "q1", model: "qwen3:8b" })], removeQuestion: true });
  act(() => {
    h().cells.setQuickPickerIds(["qwen3:8b", "mistral-nemo:12b", "qwen2.5:14b-instruct", "gpt-oss:20b", "gemma4:e2b"]);
    h().cells.setInstalledModels(installed);
  });
  const where = () => {
    const row = focused().closest(".model-picker-row")?.querySelector(".model-picker-subtitle")?.textContent;
    return focused().tagName === "BUTTON" ? [row, focused().textContent].filter(Boolean).join(" ") : `row ${row}`;
  };
  fireEvent.click(document.querySelector(".model-trigger")!);
  for (const id of removed) {
    const row = within(picker()).getByText(catalogEntry(id)!.label).closest<HTMLElement>(".model-picker-row")!;
    const remove = within(row).getByText("Remove");
    act(() => remove.focus());
    fireEvent.click(remove);
    fireEvent.click(question()!.querySelector(".modal-delete")!);
    // The Remove that asked is gone already; the focus is not left behind it.
    expect(remove.isConnected).toBe(false);
    expect(picker().contains(focused())).toBe(true);
    await flush();
    expect(installed).not.toContain(id);
  }
  expect(where()).toBe(expected);
  expect(question()).toBeNull();

  // The keys act in the picker: the arrow goes round the rows left to the first, and Enter chooses it.
  if (expected.startsWith("row ")) {
    pressOnFocus("ArrowDown");
    expect(where()).toBe("row Mistral Nemo 12B");
    pressOnFocus("Enter");
    await flush();
    expect(h().currentModel).toBe("mistral-nemo:12b");
    expect(picker()).toBeNull();
  }
});

test("while a task runs the trigger is disabled and explains why", () => {
  const h = mount({ quickChats: [newChatSession({ id: "q1", model: "qwen3:8b" })], anyTaskBusy: true, hasUserContent: true });
  act(() => {
    h().cells.setInstalledModels(["qwen3:8b"]);
    h().cells.setOllamaStatus("ready");
  });
  const trigger = document.querySelector<HTMLButtonElement>(".model-trigger")!;
  expect(trigger.textContent).toContain("Qwen 3 8B");
  expect(trigger.disabled).toBe(true);
  expect(trigger.title).toBe("Finish the current task before switching models");
});

test("removing the current session's model falls back to an installed quick picker model", async () => {
  let installed = ["qwen3:8b", "gemma4:e4b", "gpt-oss:20b"];
  bridge.on("list_models", () => installed).on("remove_model", () => {
    installed = ["gemma4:e4b", "gpt-oss:20b"];
    return null;
  });
  const h = mount({ quickChats: [newChatSession({ id: "q1", model: "qwen3:8b" })] });
  act(() => h().cells.setInstalledModels(installed));
  await act(async () => h().runtime.removeInstalledModel("qwen3:8b"));
  expect(h().currentModel).toBe("gpt-oss:20b");
  expect(h().cells.removingModel).toBeNull();
});

test("the model rule moves a session off a model that is not installed, to a library model if need be", async () => {
  const h = mount({ quickChats: [newChatSession({ id: "q1", model: "qwen3:8b" })] });
  act(() => {
    h().cells.setInstalledModels(["gemma4:e4b"]);
    h().cells.setOllamaStatus("ready");
  });
  await flush();
  expect(h().currentModel).toBe("gemma4:e4b");
});

test("a library click adds to the quick picker list up to six, and never drops the current model", () => {
  const h = mount({ quickChats: [newChatSession({ id: "q1", model: "qwen3:8b" })] });
  fireEvent.click(screen.getByText("High-quality alternative for demanding document and analysis tasks."));
  expect(h().cells.quickPickerIds).toEqual(["qwen3:8b", "mistral-nemo:12b", "gpt-oss:20b", "qwen2.5:14b-instruct"]);
  fireEvent.click(screen.getByText("Best everyday choice for document Q&A, writing, and workspace tasks."));
  expect(h().cells.quickPickerIds).toHaveLength(4);
  fireEvent.click(screen.getByText("Show ▾"));
  for (const id of ["Mistral 7B", "Gemma 4 26B", "GLM4 9B"]) fireEvent.click(screen.getAllByText(id)[0]);
  expect(h().cells.quickPickerIds).toHaveLength(6);
  expect(h().cells.quickPickerIds).not.toContain("glm4:9b");
  expect(JSON.parse(localStorage.getItem("tolvane-quick-picker")!)).toEqual(h().cells.quickPickerIds);
});

test("a retry that finds the server creates one workspace with the default model when there is no content", async () => {
  bridge.on("check_ollama", () => true).on("list_models", () => ["mistral-nemo:12b"]);
  const h = mount({ mode: "workspace", quickChats: [newChatSession({ id: "q1" })] });
  act(() => h().cells.setSetupStep("engine-manual"));
  await act(async () => h().runtime.retryOllama());
  // The server now answers, so the wizard moves on from the manual engine step to the model step.
  expect(h().cells.setupStep).toBe("model");
  expect(h().workspaceChats.map((s) => [s.title, s.model])).toEqual([["New workspace", "mistral-nemo:12b"]]);
  expect(h().activeWorkspaceId).toBe(h().workspaceChats[0].id);
  expect(h().quickChats[0].model).toBe("mistral-nemo:12b");
  expect(h().cells.ollamaStatus).toBe("ready");
});

test("first run without a server: automatic install follows the stage words, then asks for a model", async () => {
  let finishInstall: () => void = () => undefined;
  bridge
    .on("install_ollama_powershell", () => new Promise((resolve) => (finishInstall = () => resolve(null))))
    .on("list_models", () => ["llama3:8b"]);
  const h = mount();
  act(() => h().cells.setOllamaStatus("not-installed"));
  expect(screen.getByText("Set up local AI")).toBeTruthy();
  fireEvent.click(screen.getByText("Install automatically"));
  await flush();
  expect(screen.getByText("Preparing Ollama installer...")).toBeTruthy();
  act(() => bridge.emit("ps-install-stage", "downloading"));
  act(() => bridge.emit("ps-install-line", ">>> Downloading ollama"));
  expect(screen.getByText("Downloading Ollama installer...")).toBeTruthy();
  expect(screen.getByText(">>> Downloading ollama")).toBeTruthy();
  act(() => bridge.emit("ps-install-stage", "checking"));
  expect(screen.getByText("Checking Ollama...")).toBeTruthy();
  await act(async () => finishInstall());
  await flush();
  expect(screen.getByText("Choose a model")).toBeTruthy();
  expect(screen.getByText("Download a local AI model to get started. You can add more later.")).toBeTruthy();
  expect(h().cells.ollamaStatus).toBe("ready");
});

test("a failed automatic install offers a retry and the manual path with its download button", async () => {
  bridge.on("install_ollama_powershell", () => {
    throw "Install script exited with code 1";
  });
  bridge.on("open_ollama_installer_url", () => null);
  const h = mount();
  act(() => h().cells.setOllamaStatus("not-installed"));
  fireEvent.click(screen.getByText("Install automatically"));
  await flush();
  expect(screen.getByText("Installation failed")).toBeTruthy();
  expect(screen.getByText("Installation failed. Check your connection and try again.")).toBeTruthy();
  fireEvent.click(screen.getByText("Install manually instead"));
  fireEvent.click(screen.getByText("Download installer (.tgz)"));
  await flush();
  expect(bridge.callsOf("open_ollama_installer_url")).toHaveLength(1);
});

test("first run with an eligible model installed sets the flag silently; content also skips the wizard", async () => {
  const h = mount();
  act(() => {
    h().cells.setInstalledModels(["qwen3:8b"]);
    h().cells.setOllamaStatus("ready");
  });
  expect(h().cells.setupStep).toBe("idle");
  expect(localStorage.getItem("tolvane-setup-complete")).toBe("true");
  localStorage.clear();

  // No model installed at all, but user content: the wizard stays closed and the flag is set.
  const withContent = mount({ hasUserContent: true });
  act(() => withContent().cells.setOllamaStatus("ready"));
  expect(withContent().cells.installedModels).toEqual([]);
  expect(withContent().cells.setupStep).toBe("idle");
  expect(localStorage.getItem("tolvane-setup-complete")).toBe("true");
});

test("wizard download to done: the model card, the progress, the Ready card", async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  bridge.on("list_models", () => ["gpt-oss:20b"]);
  const pull = controlledPull();
  const h = mount();
  act(() => {
    h().cells.setSystemRamGb(32);
    h().cells.setGpuInfo({ has_gpu: true, vram_gb: 16 });
    h().cells.setOllamaStatus("ready");
  });
  expect(screen.getByText("Choose a model")).toBeTruthy();
  fireEvent.click(screen.getByText("GPT OSS 20B"));
  fireEvent.click(screen.getByText("Download and continue"));
  await flush();
  expect(screen.getByText("Downloading model…")).toBeTruthy();
  expect(screen.getByText("GPT OSS 20B — Heavy")).toBeTruthy();
  await act(async () => pull.finish());
  await flush();
  expect(screen.getByText("Finalizing…")).toBeTruthy();
  await act(async () => vi.advanceTimersByTimeAsync(700));
  expect(screen.getByText("Ready")).toBeTruthy();
  expect(screen.getByText("GPT OSS 20B is installed and ready.")).toBeTruthy();
  fireEvent.click(screen.getByText("Start using Tolvane Local"));
  expect(h().cells.setupStep).toBe("idle");
  expect(h().currentModel).toBe("gpt-oss:20b");
});

test("wizard download that fails for disk space shows the text and returns to the model step", async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  const pull = controlledPull();
  const harness = mount();
  act(() => harness().cells.setOllamaStatus("ready"));
  fireEvent.click(screen.getAllByText("Download and continue")[0]);
  await flush();
  await act(async () => pull.fail("write: no space left on device"));
  await flush();
  expect(screen.getAllByText("Not enough disk space to finish installing this model. Free up space, then try again.").length).toBe(1);
  await act(async () => vi.advanceTimersByTimeAsync(2500));
  expect(harness().cells.setupStep).toBe("model");
});

test("a wizard download that fails shows its error, then the model choice again once its state clears", async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  bridge.on("list_models", () => []);
  const pull = controlledPull();
  const h = mount();
  act(() => h().cells.setOllamaStatus("ready"));
  fireEvent.click(screen.getByText("Download and continue"));
  await flush();
  expect(screen.getByText("Downloading model…")).toBeTruthy();
  await act(async () => pull.fail("connection refused"));
  await flush();
  expect(h().cells.setupStep).toBe("installing");
  await act(async () => vi.advanceTimersByTimeAsync(2500));
  expect(h().cells.pullState).toBeNull();
  expect(h().cells.setupStep).toBe("model");
  expect(screen.getByText("Choose a model")).toBeTruthy();
  expect(localStorage.getItem("tolvane-setup-complete")).toBeNull();
});

test("an installed wizard model is used at once: the session gets it, the flag is set, the Ready card shows", () => {
  const h = mount({ mode: "workspace", quickChats: [newChatSession({ id: "q1" })] });
  act(() => {
    h().cells.setInstalledModels(["mistral-nemo:12b", "llama3:8b"]);
    h().cells.setSetupStep("model");
    h().cells.setOllamaStatus("ready");
  });
  expect(screen.getByText("You already have a model installed. Select one to use, or download a different one.")).toBeTruthy();
  expect(document.querySelector(".setup-model-row.selected.recommended")?.textContent).toContain("Mistral Nemo 12B");
  fireEvent.click(screen.getByText("Use model and continue"));
  expect(h().workspaceChats.map((s) => s.model)).toEqual(["mistral-nemo:12b"]);
  expect(h().quickChats[0].model).toBe("mistral-nemo:12b");
  expect(localStorage.getItem("tolvane-setup-complete")).toBe("true");
  expect(screen.getByText("Mistral Nemo 12B is installed and ready.")).toBeTruthy();
});

test("the removal dialog cancels on its background and removes on its button", async () => {
  bridge.on("remove_model", () => null).on("list_models", () => []);
  const h = mount({ hasUserContent: true });
  act(() => h().cells.setModelPendingRemoval("aya:8b"));
  const dialog = render(<RemoveModelConfirm cells={h().cells} runtime={h().runtime} />);
  fireEvent.click(screen.getByText("This will delete it from your device. You can reinstall it later."));
  expect(h().cells.modelPendingRemoval).toBe("aya:8b");
  fireEvent.click(dialog.container.querySelector(".modal-overlay")!);
  expect(h().cells.modelPendingRemoval).toBeNull();
  expect(bridge.callsOf("remove_model")).toEqual([]);

  act(() => h().cells.setModelPendingRemoval("aya:8b"));
  dialog.rerender(<RemoveModelConfirm cells={h().cells} runtime={h().runtime} />);
  fireEvent.click(screen.getByText("Remove"));
  await flush();
  expect(bridge.callsOf("remove_model")).toEqual([{ name: "aya:8b" }]);
  expect(h().cells.modelPendingRemoval).toBeNull();
});
