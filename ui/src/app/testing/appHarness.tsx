// Test support: the root view mounted against a scripted fake bridge.

import { act, render } from "@testing-library/react";
import { setBridge, webkitBridge } from "../../native/bridge";
import { FakeBridge } from "../../native/fakeBridge";
import { App } from "../App";
import { AppShell } from "../AppShell";
import { preloadLazyViews } from "../lazyViews";
import { AppEffects } from "../store/AppEffects";
import { AppStoreContext, createAppStore, type AppFeatures, type AppState } from "../store/appStore";
import type { GenerationRequest } from "../../chat/types";
import type { ChatSession } from "../sessions/chatSession";
import type { StartupServices } from "../startup/runStartup";

// The views whose code the page fetches when first shown are fetched up front, so that the shell
// draws them in the same render, as it does once their code has arrived.
await preloadLazyViews();

export interface StoreTexts {
  chats?: string | Error;
  workspace?: string | Error;
  documents?: string | Error;
  presets?: string | Error;
}

/** A fake bridge answering the start-up commands; saves succeed. */
export function startupBridge(texts: StoreTexts = {}): FakeBridge {
  const answer = (value: string | Error | undefined, fallback: string) => () => {
    if (value instanceof Error) throw value.message;
    return value ?? fallback;
  };
  const bridge = new FakeBridge()
    .on("load_chats", answer(texts.chats, "[]"))
    .on("load_workspace_chats", answer(texts.workspace, "[]"))
    .on("load_documents", answer(texts.documents, '{"collectedItems":[],"documents":[]}'))
    .on("load_ai_edit_presets", answer(texts.presets, "[]"))
    // An eligible model is installed, so a first run settles without the setup wizard.
    .on("list_models", () => ["qwen3:8b"])
    .on("get_system_ram_gb", () => 16)
    .on("get_gpu_info", () => ({ has_gpu: false, vram_gb: null }));
  for (const cmd of ["save_chats", "save_workspace_chats", "save_documents", "save_ai_edit_presets"]) {
    bridge.on(cmd, () => null);
  }
  return bridge;
}

export const readyServices = (overrides: Partial<StartupServices> = {}): StartupServices => ({
  bringUpOllama: async () => "ready",
  loadSetupWizard: async () => undefined,
  pickDefaultModel: () => "",
  defaultQuickPickerIds: () => [],
  ...overrides,
});

/** Lets the next animation frame run: streamed text goes into its answer once per frame. */
export async function nextFrame(): Promise<void> {
  await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
}

/** Lets every pending promise chain run (the start-up awaits one command per step). */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i += 1) {
    await act(async () => {
      await Promise.resolve();
    });
  }
}

export async function renderApp(bridge: FakeBridge, services: StartupServices = readyServices()) {
  setBridge(bridge);
  const view = render(<App services={services} />);
  await settle();
  return view;
}

export function restoreBridge(): void {
  setBridge(webkitBridge);
}

/** The last text saved with a command, parsed. */
export function lastSaved<T = ChatSession[]>(bridge: FakeBridge, cmd: string): T {
  const calls = bridge.callsOf(cmd);
  if (calls.length === 0) throw new Error(`${cmd} was never called`);
  return JSON.parse(calls[calls.length - 1].data as string) as T;
}

export function session(id: string, extra: Partial<ChatSession> = {}): ChatSession {
  return { id, title: `Session ${id}`, model: "", messages: [], createdAt: 1, updatedAt: 1, ...extra };
}

/**
 * The shell without its start-up: the test sets the state it needs through the returned handle
 * (always the store's newest state) and acts on what is drawn.
 */
export function renderShell(features: AppFeatures = {}) {
  // The shell's own views are under test, not the first-run wizard.
  localStorage.setItem("tolvane-setup-complete", "true");
  const store = createAppStore(features);
  const view = render(
    <AppStoreContext.Provider value={store}>
      <AppEffects />
      <AppShell />
    </AppStoreContext.Provider>,
  );
  return {
    view,
    store,
    get app(): AppState {
      return store.getState();
    },
    /** Runs a state change inside act. */
    set(change: (app: AppState) => void) {
      act(() => change(store.getState()));
    },
  };
}

/** A fake bridge whose streamed replies never end, so a started send keeps the generation slot. */
export function holdingBridge(): FakeBridge {
  const bridge = new FakeBridge()
    .on("ollama_chat_stream", () => new Promise(() => undefined))
    .on("cancel_ollama_chat", () => null);
  setBridge(bridge);
  return bridge;
}

/** A prepared send of a session: it takes the free generation slot or waits in the queue. */
export function pendingRequest(sessionId: string): GenerationRequest {
  return { sessionId, model: "m", history: [], messagesForApi: [], think: false };
}
