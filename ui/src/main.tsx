import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import "./styles/index.css";

// The web view's own context menu never opens anywhere in the page.
document.addEventListener("contextmenu", (event) => event.preventDefault());

const root = document.getElementById("root")!;
// The static frame of the document, which the app's views replace when they mount.
const staticFrame = root.firstElementChild;
createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

// The web view reports no paint timing, so the page marks its frames itself for the start-up
// benchmark, each once the frame after it has begun: "tolvane-first-frame" for the first frame with
// anything in the root (the document's static frame), "tolvane-usable" for the first frame of the
// app's own views, which replace that static frame when they mount.
function markAfterNextFrame(name: string) {
  requestAnimationFrame(() => performance.mark(name));
}
function awaitFrame() {
  if (root.childElementCount === 0) requestAnimationFrame(awaitFrame);
  else markAfterNextFrame("tolvane-first-frame");
}
function awaitUsable() {
  const mounted = root.firstElementChild !== null && root.firstElementChild !== staticFrame;
  if (mounted) markAfterNextFrame("tolvane-usable");
  else requestAnimationFrame(awaitUsable);
}
requestAnimationFrame(awaitFrame);
requestAnimationFrame(awaitUsable);
