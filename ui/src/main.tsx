import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import "./styles/index.css";

// The web view's own context menu never opens anywhere in the page.
document.addEventListener("contextmenu", (event) => event.preventDefault());

const root = document.getElementById("root")!;
createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

// The web view reports no paint timing, so the page marks its first frame itself for the start-up
// benchmark: the frame after the one in which the views first stand in the root has been drawn.
function markFirstFrame() {
  if (root.childElementCount === 0) requestAnimationFrame(markFirstFrame);
  else requestAnimationFrame(() => performance.mark("tolvane-first-frame"));
}
requestAnimationFrame(markFirstFrame);
