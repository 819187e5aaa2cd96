import { FakeBridge } from "../native/fakeBridge";
import { setBridge } from "../native/bridge";
import { renderShell, session } from "../app/testing/appHarness";

test("a model that cannot translate turns the session's translate switch off for good", () => {
  setBridge(new FakeBridge().on("ollama_unload", () => null));
  const shell = renderShell();
  shell.set((app) => {
    app.setMode("workspace");
    app.setWorkspaceChats([
      session("w1", { model: "qwen3:8b", workspaceBlocks: [], files: [] }),
      session("w2", { model: "qwen3:8b", workspaceBlocks: [], files: [] }),
    ]);
    app.setActiveWorkspaceId("w1");
    app.setInstalledModels(["qwen3:8b", "gemma4:e4b"]);
    app.setOllamaStatus("ready");
    app.toggleTranslate("w1");
    app.toggleTranslate("w2");
  });
  expect(shell.app.translateToggles.get("w1")).toBe(true);

  shell.set((app) => app.switchSessionModel("gemma4:e4b"));
  expect(shell.app.translateToggles.has("w1")).toBe(false);
  shell.set((app) => app.switchSessionModel("qwen3:8b"));
  expect(shell.app.translateToggles.has("w1")).toBe(false);
  // Another session's switch is its own.
  expect(shell.app.translateToggles.get("w2")).toBe(true);
});

test("a current model replaced after it was removed turns the switch off when the replacement cannot translate", () => {
  setBridge(new FakeBridge());
  const shell = renderShell();
  shell.set((app) => {
    app.setMode("workspace");
    app.setWorkspaceChats([session("w1", { model: "qwen3:8b", workspaceBlocks: [], files: [] })]);
    app.setActiveWorkspaceId("w1");
    app.setInstalledModels(["qwen3:8b", "gemma4:e4b"]);
    app.setOllamaStatus("ready");
    app.toggleTranslate("w1");
  });
  shell.set((app) => app.setInstalledModels(["gemma4:e4b"]));
  expect(shell.app.workspaceChats[0].model).toBe("gemma4:e4b");
  expect(shell.app.translateToggles.has("w1")).toBe(false);
});
