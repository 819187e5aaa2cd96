import { useEffect } from "react";
import { useAppStore, useAppStoreApi } from "../app/store/appStore";
import { ArchivedItems } from "./ArchivedItems";
import { CollectedGrid } from "./CollectedGrid";
import { DocumentList } from "./DocumentList";

function isTextField(target: EventTarget | null): boolean {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

/** The Documents view: collected items to pick from, and the documents made of them. */
export function DocumentsArea() {
  const store = useAppStoreApi();
  const picking = useAppStore((s) => s.selectedCollectedIds.length > 0);

  useEffect(() => {
    if (!picking) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !isTextField(event.target)) store.getState().clearCollectedSelection();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [picking, store]);

  return (
    <div className="docs-focus-area no-scrollbar">
      <section className="docs-focus-section">
        <CollectedGrid />
        <ArchivedItems />
      </section>
      <DocumentList />
    </div>
  );
}
