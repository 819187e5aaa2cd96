import { diagnosticsText, webViewPlatform, type DiagnosticsInput } from "./diagnostics";

const base: DiagnosticsInput = {
  mode: "workspace",
  documentsViewOpen: false,
  ollamaStatus: "ready",
  currentModel: "",
  catalogIds: ["qwen3:8b", "gemma3:4b"],
  platform: "Linux",
};

test("the report holds exactly the seven keys in order, two-space indented, no trailing newline", () => {
  expect(diagnosticsText({ ...base, documentsViewOpen: true, currentModel: "qwen3:8b" })).toBe(
    [
      "{",
      '  "appName": "Tolvane Local",',
      '  "appVersion": "unknown",',
      '  "currentMode": "workspace",',
      '  "docsMode": true,',
      '  "ollamaStatus": "ready",',
      '  "activeModel": "qwen3:8b",',
      '  "platform": "Linux"',
      "}",
    ].join("\n"),
  );
});

test.each([
  ["", null],
  ["qwen3:8b", "qwen3:8b"],
  ["my-private-finetune:latest", "custom_or_unknown"],
])("a model outside the catalog never leaks its name (%j)", (model, expected) => {
  expect(JSON.parse(diagnosticsText({ ...base, currentModel: model })).activeModel).toBe(expected);
});

test.each([
  [{ userAgentData: { platform: "Linux" }, platform: "Linux x86_64" }, "Linux"],
  [{ userAgentData: { platform: "" }, platform: "Linux x86_64" }, "Linux x86_64"],
  [{ platform: "" }, "unknown"],
])("platform prefers the client hints, then the older text, then unknown", (nav, expected) => {
  expect(webViewPlatform(nav)).toBe(expected);
});
