import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";

/** Draws the app into the page's root element, in place of the document's static frame. */
export function mountApp(root: HTMLElement): void {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
