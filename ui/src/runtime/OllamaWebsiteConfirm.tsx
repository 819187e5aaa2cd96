import { useRef } from "react";
import { useFocusTrap } from "../app/focusTrap";
import { invokeCommand } from "../native/bridge";

/** The page that `open_ollama_download` opens, shown so the user knows where the browser goes. */
export const OLLAMA_WEBSITE = "https://ollama.com";

/** Asks before the browser is sent to the model server's website. */
export function OllamaWebsiteConfirm({ close }: { close(): void }) {
  const cardRef = useRef<HTMLDivElement>(null);
  useFocusTrap(true, cardRef);
  return (
    <div className="modal-overlay" onClick={close}>
      <div className="modal-card" ref={cardRef} onClick={(event) => event.stopPropagation()}>
        <div className="modal-title">Open official website?</div>
        <div className="modal-sub">This will open your browser to:</div>
        <div className="modal-url">{OLLAMA_WEBSITE}</div>
        <div className="modal-actions">
          <button className="modal-cancel" onClick={close}>
            Cancel
          </button>
          <button
            className="modal-open-url"
            onClick={() => {
              invokeCommand("open_ollama_download").catch(() => undefined);
              close();
            }}
          >
            Open website
          </button>
        </div>
      </div>
    </div>
  );
}
