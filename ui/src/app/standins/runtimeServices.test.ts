import { setBridge, webkitBridge } from "../../native/bridge";
import { FakeBridge } from "../../native/fakeBridge";
import { bringUpOllama } from "./runtimeServices";

afterEach(() => setBridge(webkitBridge));

const instant = () => Promise.resolve();

function bridgeWith(probes: boolean[], installed: boolean, start: () => unknown) {
  const answers = [...probes];
  const bridge = new FakeBridge()
    .on("check_ollama", () => answers.shift() ?? false)
    .on("is_ollama_installed", () => installed)
    .on("start_ollama", start);
  setBridge(bridge);
  return bridge;
}

test.each([
  ["a server that already answers", [true], true, "ready", 1],
  ["no server and no installation", [false], false, "not-installed", 1],
  ["a server that answers on the third probe after the start", [false, false, false, true], true, "ready", 4],
  ["a server that never answers after the start", [], true, "unavailable", 17],
] as const)("%s gives %s", async (_name, probes, installed, result, checks) => {
  const bridge = bridgeWith([...probes], installed, () => "Ollama started");
  expect(await bringUpOllama(instant)).toBe(result);
  expect(bridge.callsOf("check_ollama")).toHaveLength(checks);
});

test("a failed start gives unavailable without probing again", async () => {
  const bridge = bridgeWith([false], true, () => {
    throw "Failed: not found";
  });
  expect(await bringUpOllama(instant)).toBe("unavailable");
  expect(bridge.callsOf("check_ollama")).toHaveLength(1);
});
