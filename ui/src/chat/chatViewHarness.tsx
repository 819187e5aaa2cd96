// Test support: the chat's message list and composer mounted on a store of their own, set up as a
// test describes the moment (a ready model server with the session's model installed by default).
import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { newChatSession, type ChatSession, type Mode } from "../app/sessions/chatSession";
import { AppStoreContext, createAppStore, useAppStore, type AppState, type AppStore } from "../app/store/appStore";
import type { OllamaStatus } from "../runtime/types";
import { Composer } from "./Composer";
import { followingOf } from "./useFollowAnswer";
import { MessageList } from "./MessageList";
import { builtInPresets } from "./presets";
import type { TranslationCaption } from "./types";

/** What the current session is doing and what the model server offers. */
interface Moment {
  mode?: Mode;
  ollamaStatus?: OllamaStatus;
  installedModels?: readonly string[];
  generating?: boolean;
  queued?: boolean;
  searching?: boolean;
  translating?: boolean;
}

function momentState(session: ChatSession | null, moment: Moment): Partial<AppState> {
  const id = session?.id ?? "";
  const sessions = session ? [session] : [];
  return {
    quickChats: sessions,
    workspaceChats: sessions,
    activeQuickChatId: id,
    activeWorkspaceId: id,
    mode: moment.mode ?? "quick",
    ollamaStatus: moment.ollamaStatus ?? "ready",
    installedModels: [...(moment.installedModels ?? ["qwen3:8b"])],
    generatingSessionId: moment.generating ? id : null,
    queuedSessionIds: new Set(moment.queued ? [id] : []),
    searchingSessionId: moment.searching ? id : null,
    translatingSessionId: moment.translating ? id : null,
  };
}

function mount(store: AppStore, tree: () => ReactNode) {
  const view = render(<AppStoreContext.Provider value={store}>{tree()}</AppStoreContext.Provider>);
  return () => view.rerender(<AppStoreContext.Provider value={store}>{tree()}</AppStoreContext.Provider>);
}

export interface ListSetup extends Moment {
  session: ChatSession | null;
  hidden?: boolean;
  translationCaptions?: ReadonlyMap<string, TranslationCaption>;
  /** The index of the reply whose menu is open, or -1. */
  menuOpenAt?: number;
  onSaveToQuickPrompts?(reply: string): void;
}

function listState(setup: ListSetup): Partial<AppState> {
  const menuOpenAt = setup.menuOpenAt ?? -1;
  return {
    ...momentState(setup.session, setup),
    translationCaptions: setup.translationCaptions ?? new Map(),
    saveMenu: menuOpenAt >= 0 ? { idx: menuOpenAt, up: false } : null,
    ...(setup.onSaveToQuickPrompts ? { openNewPrompt: setup.onSaveToQuickPrompts } : {}),
  };
}

/** The message list (with `beside` drawn after it); `update` moves the store to another moment. */
export function renderMessageList(first: ListSetup, beside?: ReactNode) {
  const store = createAppStore();
  let setup = first;
  store.setState(listState(setup));
  const redraw = mount(store, () => (
    <>
      <MessageList hidden={setup.hidden} gate={<div>gate</div>} />
      {beside}
    </>
  ));
  return {
    store,
    area: document.querySelector<HTMLDivElement>(".messages-area")!,
    stick: followingOf(store),
    update(change: Partial<ListSetup>) {
      setup = { ...setup, ...change };
      act(() => store.setState(listState(setup)));
      redraw();
    },
  };
}

export interface ComposerSetup extends Moment {
  /** The current session's model. */
  currentModel?: string;
  /** The current session's model is not installed, so nothing can be sent. */
  composerDisabled?: boolean;
  onSend?(): void;
}

/** The order of the presets, by id. */
function PresetOrder() {
  const presets = useAppStore((s) => s.presets);
  return <div data-testid="order">{presets.map((p) => p.id).join(",")}</div>;
}

function composerState(setup: ComposerSetup): Partial<AppState> {
  const session = newChatSession({ id: "s", model: setup.currentModel ?? "qwen3:8b" });
  const moment = momentState(session, setup);
  return {
    ...moment,
    installedModels: setup.composerDisabled ? [] : moment.installedModels,
    sendMessage: async () => setup.onSend?.(),
  };
}

/** The composer with the built-in presets, beside their order; `update` moves the store to another moment. */
export function renderComposer(first: ComposerSetup = {}) {
  const store = createAppStore();
  let setup = first;
  store.setState({ ...composerState(setup), presets: [...builtInPresets] });
  const redraw = mount(store, () => (
    <>
      <Composer />
      <PresetOrder />
    </>
  ));
  return {
    store,
    update(change: Partial<ComposerSetup>) {
      setup = { ...first, ...change };
      act(() => store.setState(composerState(setup)));
      redraw();
    },
  };
}
