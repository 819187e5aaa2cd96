import { setBridge } from "../native/bridge";
import { FakeBridge } from "../native/fakeBridge";
import { bringUpOllama } from "./bringUp";
import { classifyPullError, pullFailureText, pullPercent } from "./pull";

afterEach(() => vi.useRealTimers());

function bridgeWith(checks: (call: number) => boolean, installed = true, start: () => unknown = () => "Ollama started") {
  const bridge = new FakeBridge();
  let call = 0;
  bridge
    .on("check_ollama", () => checks(call++))
    .on("is_ollama_installed", () => installed)
    .on("start_ollama", start);
  setBridge(bridge);
  return bridge;
}

const names = (bridge: FakeBridge) => bridge.calls.map((c) => c.cmd);

test("a running server is ready after one probe, without installation check or start", async () => {
  const bridge = bridgeWith(() => true);
  expect(await bringUpOllama()).toBe("ready");
  expect(names(bridge)).toEqual(["check_ollama"]);
});

test("a missing server is not-installed after two calls", async () => {
  const bridge = bridgeWith(() => false, false);
  expect(await bringUpOllama()).toBe("not-installed");
  expect(names(bridge)).toEqual(["check_ollama", "is_ollama_installed"]);
});

test("a start that fails gives unavailable at once, without polling", async () => {
  const bridge = bridgeWith(() => false, true, () => {
    throw "Failed: not found";
  });
  expect(await bringUpOllama()).toBe("unavailable");
  expect(names(bridge).filter((n) => n === "check_ollama")).toHaveLength(1);
});

test("a server answering 3.2 s after its start is found on the seventh poll", async () => {
  vi.useFakeTimers();
  const started = Date.now();
  const bridge = bridgeWith((call) => call > 0 && Date.now() - started >= 3200);
  const result = bringUpOllama();
  await vi.advanceTimersByTimeAsync(10_000);
  expect(await result).toBe("ready");
  expect(names(bridge).filter((n) => n === "check_ollama")).toHaveLength(1 + 7);
});

test("a server that never answers is unavailable after sixteen polls, eight seconds in all", async () => {
  vi.useFakeTimers();
  const bridge = bridgeWith(() => false);
  let settled = false;
  const result = bringUpOllama().finally(() => (settled = true));
  await vi.advanceTimersByTimeAsync(7999);
  expect(settled).toBe(false);
  await vi.advanceTimersByTimeAsync(1);
  expect(await result).toBe("unavailable");
  expect(names(bridge).filter((n) => n === "check_ollama")).toHaveLength(17);
});

test.each([
  ["Tolvane_ERR:disk_space", "disk_space"],
  ["write /models/blob: ENOSPC", "disk_space"],
  ["No space left on device", "disk_space"],
  ["There is not enough space on the disk.", "disk_space"],
  ["Disk full", "disk_space"],
  ["Pull failed: HTTP 500 Internal Server Error", undefined],
])("classifyPullError(%j)", (error, kind) => {
  expect(classifyPullError(error)).toBe(kind);
});

test("failure texts and the percentage of a download", () => {
  expect(pullFailureText({ errorKind: "disk_space" })).toBe(
    "Not enough disk space to finish installing this model. Free up space, then try again.",
  );
  expect(pullFailureText({})).toBe("Download failed. Check your connection and try again.");
  expect(pullPercent({ model: "m", stage: "pulling" })).toBeNull();
  expect(pullPercent({ model: "m", stage: "pulling", total: 0, completed: 0 })).toBeNull();
  expect(pullPercent({ model: "m", stage: "pulling", total: 200 })).toBe(0);
  expect(pullPercent({ model: "m", stage: "pulling", total: 3, completed: 2 })).toBe(67);
});
