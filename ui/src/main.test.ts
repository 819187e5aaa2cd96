import { mountApp } from "./app/mountApp";

vi.mock("./app/mountApp", () => ({ mountApp: vi.fn() }));

// The document as served: its root holds the static frame.
function serveDocument() {
  document.body.innerHTML =
    '<div id="root"><div class="app-shell" aria-hidden="true"><aside class="sidebar"></aside></div></div>';
}

test("the app mounts only after the first frame has begun and its upright faces are in", async () => {
  serveDocument();
  const frames: FrameRequestCallback[] = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  const faceLoads: { style: string; resolve: () => void }[] = [];
  const face = (style: string) => ({
    style,
    load: () => new Promise<void>((resolve) => faceLoads.push({ style, resolve })),
  });
  Object.defineProperty(document, "fonts", { configurable: true, value: [face("normal"), face("italic"), face("normal")] });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  await import("./main");
  await settle();
  expect(mountApp).not.toHaveBeenCalled();
  expect(faceLoads).toEqual([]);
  expect(performance.getEntriesByName("tolvane-first-frame")).toHaveLength(0);

  for (const callback of frames.splice(0)) callback(performance.now());
  await settle();
  expect(performance.getEntriesByName("tolvane-first-frame")).toHaveLength(1);
  expect(faceLoads.map((load) => load.style)).toEqual(["normal", "normal"]);
  expect(mountApp).not.toHaveBeenCalled();

  for (const load of faceLoads) load.resolve();
  await settle();
  expect(mountApp).toHaveBeenCalledWith(document.getElementById("root"));
});
