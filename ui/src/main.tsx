import "./styles/index.css";

// The web view's own context menu never opens anywhere in the page.
document.addEventListener("contextmenu", (event) => event.preventDefault());

const root = document.getElementById("root")!;
// The static frame of the document, which the app's views replace when they mount.
const staticFrame = root.firstElementChild;

// The web view reports no paint timing, so the page marks its frames itself for the start-up
// benchmark: "tolvane-first-frame" as the first frame with anything in the root begins (the
// document's static frame), "tolvane-usable" once the frame after the app's own views have replaced
// that static frame has begun.
//
// The engine holds the first frame back while the document still fetches anything, so the app's code
// is fetched only once that first frame is under way: the first frame waits for the document and its
// stylesheet alone.
function awaitFirstFrame() {
  if (root.childElementCount === 0) {
    requestAnimationFrame(awaitFirstFrame);
    return;
  }
  performance.mark("tolvane-first-frame");
  void Promise.all([import("./app/mountApp"), loadUprightFaces()]).then(([{ mountApp }]) => mountApp(root));
}

// The views at rest draw their text in every upright face the stylesheet declares; fetched beside the
// app's code, they are there for its first layout of text, so no fallback family of the type stacks is
// looked up meanwhile and no text is laid out twice when they arrive. A face that fails to load falls
// back as the stacks say.
function loadUprightFaces(): Promise<unknown> {
  const upright = [...document.fonts].filter((face) => face.style === "normal");
  return Promise.allSettled(upright.map((face) => face.load()));
}
function awaitUsable() {
  const mounted = root.firstElementChild !== null && root.firstElementChild !== staticFrame;
  if (mounted) requestAnimationFrame(() => performance.mark("tolvane-usable"));
  else requestAnimationFrame(awaitUsable);
}
requestAnimationFrame(awaitFirstFrame);
requestAnimationFrame(awaitUsable);
