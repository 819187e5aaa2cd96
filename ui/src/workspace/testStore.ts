// Test support: a store holding one workspace session, with a fake bridge answering what the
// workspace calls.

import { newChatSession, type ChatSession } from "../app/sessions/chatSession";
import { createAppStore } from "../app/store/appStore";
import { setBridge } from "../native/bridge";
import { FakeBridge } from "../native/fakeBridge";
import { sessionBlocks } from "./blocks";

export function workspaceStore(sessions: ChatSession[] = [newChatSession({ id: "W1", model: "m", workspaceBlocks: [] }, 1)]) {
  const bridge = new FakeBridge().on("cancel_ollama_chat", () => null);
  setBridge(bridge);
  const store = createAppStore();
  const s = store.getState();
  s.setMode("workspace");
  s.setWorkspaceChats(sessions);
  s.setActiveWorkspaceId(sessions[0]?.id ?? "");
  store.setState({ ollamaStatus: "ready", installedModels: ["m"] });
  const session = (id = "W1") => store.getState().workspaceChats.find((c) => c.id === id)!;
  const blocks = (id = "W1") => sessionBlocks(session(id));
  return { bridge, store, state: () => store.getState(), session, blocks };
}
