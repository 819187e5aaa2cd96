import { act } from "@testing-library/react";
import { selectCurrentModel, selectCurrentSession } from "./sessionSelectors";
import { setBridge, webkitBridge } from "../../native/bridge";
import { FakeBridge } from "../../native/fakeBridge";
import { renderShell, session, settle } from "../testing/appHarness";

let bridge: FakeBridge;
let release: (() => void)[];
beforeEach(() => {
  release = [];
  // Saves answer only when the test lets them, so several changes meet one save in flight.
  bridge = new FakeBridge()
    .on("save_workspace_chats", () => new Promise<null>((resolve) => release.push(() => resolve(null))))
    .on("save_chats", () => null);
  setBridge(bridge);
});
afterEach(() => setBridge(webkitBridge));

function loadedShell() {
  const shell = renderShell();
  shell.set((app) => {
    app.storeSavers.quickChats.enable();
    app.storeSavers.workspaceChats.enable();
    app.setWorkspaceChats([session("w1"), session("w2")]);
    app.setQuickChats([session("q1")]);
  });
  return shell;
}

test("a burst of 1,000 streamed changes costs a bounded number of saves and the file ends final", async () => {
  const shell = loadedShell();
  // Fifty redraws of twenty pieces each: every redraw hands the saver a new list.
  for (let batch = 0; batch < 50; batch += 1) {
    shell.set((app) => {
      for (let piece = 0; piece < 20; piece += 1) {
        app.updateSessionEverywhere("w2", (s) => ({
          ...s,
          messages: [...s.messages, { role: "assistant", content: String(batch * 20 + piece) }],
        }));
      }
    });
  }
  while (release.length > 0) {
    release.shift()!();
    await settle();
  }
  const saves = bridge.callsOf("save_workspace_chats");
  expect(saves.length).toBeLessThanOrEqual(3);
  expect(saves[saves.length - 1].data).toBe(JSON.stringify(shell.app.workspaceChats));
  expect(shell.app.workspaceChats[1].messages).toHaveLength(1000);
});

test("updateSessionEverywhere with an id neither list holds changes and saves nothing", async () => {
  const shell = loadedShell();
  await act(async () => release.shift()!());
  await settle();
  const before = { quick: shell.app.quickChats, ws: shell.app.workspaceChats };
  const saves = bridge.calls.length;
  shell.set((app) => app.updateSessionEverywhere("nope", (s) => ({ ...s, title: "x" })));
  await settle();
  expect(shell.app.quickChats).toBe(before.quick);
  expect(shell.app.workspaceChats).toBe(before.ws);
  expect(bridge.calls.length).toBe(saves);
});

test("updateSessionEverywhere reaches a session of the list that is not current", () => {
  const shell = loadedShell();
  shell.set((app) => app.updateSessionEverywhere("q1", (s) => ({ ...s, model: "m" })));
  expect(shell.app.quickChats[0].model).toBe("m");
});

test("in quick mode setCurrentSessions and selectSession never touch the workspace side", () => {
  const shell = loadedShell();
  const workspace = shell.app.workspaceChats;
  shell.set((app) => app.setMode("quick"));
  shell.set((app) => app.setCurrentSessions((list) => [session("q2"), ...list]));
  shell.set((app) => app.selectSession("w1"));
  expect(shell.app.workspaceChats).toBe(workspace);
  expect(shell.app.activeWorkspaceId).toBe("");
  expect(shell.app.quickChats.map((s) => s.id)).toEqual(["q2", "q1"]);
  // An id the current list does not hold leaves no current session.
  expect(selectCurrentSession(shell.app)).toBeNull();
  expect(selectCurrentModel(shell.app)).toBe("");
});

test("a change made before a store's load attempt has ended is not saved", async () => {
  const shell = renderShell();
  shell.set((app) => app.setQuickChats([session("early")]));
  await settle();
  expect(bridge.callsOf("save_chats")).toEqual([]);
});
