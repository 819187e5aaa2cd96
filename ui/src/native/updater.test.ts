import { setBridge, webkitBridge } from "./bridge";
import { FakeBridge } from "./fakeBridge";
import { downloadAndInstall, type UpdateProgress } from "./updater";

afterEach(() => setBridge(webkitBridge));

const record = { version: "0.2.0", date: null, body: null, handle: 3 };

test("progress reaches the caller on the call's own channel, which is dropped even after a failure", async () => {
  const bridge = new FakeBridge();
  let channel = "";
  bridge.on("updater.download_and_install", (args) => {
    channel = args.channel as string;
    bridge.emit(channel, { event: "Progress", data: { chunkLength: 5 } });
    throw "bad signature";
  });
  setBridge(bridge);
  const seen: UpdateProgress[] = [];
  await expect(downloadAndInstall(record, (p) => seen.push(p))).rejects.toBe("bad signature");
  expect(seen).toEqual([{ event: "Progress", data: { chunkLength: 5 } }]);
  expect(bridge.callsOf("updater.download_and_install")).toEqual([{ handle: 3, channel }]);
  bridge.emit(channel, { event: "Finished" });
  expect(seen).toHaveLength(1);
});
