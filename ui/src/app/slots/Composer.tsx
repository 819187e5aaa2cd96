import { Composer as ComposerView } from "../../chat/Composer";
import { selectCurrentBusy, selectCurrentGenerating, selectModelReady } from "../../chat/chatSelectors";
import { hasSearchableFiles } from "../../chat/generation";
import { usePresetChipDrag } from "../../chat/presetChipDrag";
import { isThinkCapable, isTranslateAvailable } from "../../chat/prompts";
import { selectCurrentModel, selectCurrentSession } from "../sessions/sessionSelectors";
import { useAppStore, useAppStoreApi } from "../store/appStore";

export function Composer({ hidden }: { hidden: boolean }) {
  const store = useAppStoreApi();
  const reorderPreset = useAppStore((s) => s.reorderPreset);
  const { chipHandlers } = usePresetChipDrag(reorderPreset);
  const currentModel = useAppStore(selectCurrentModel);
  const sessionId = useAppStore((s) => selectCurrentSession(s)?.id ?? null);
  const thinkEnabled = useAppStore((s) => selectCurrentSession(s)?.thinkEnabled === true);
  const searchable = useAppStore((s) => {
    const session = selectCurrentSession(s);
    return session !== null && hasSearchableFiles(session);
  });
  const workspaceMode = useAppStore((s) => s.mode === "workspace");
  const translateActive = useAppStore((s) => sessionId !== null && s.translateToggles.get(sessionId) === true);
  const modelReady = useAppStore(selectModelReady);
  const busy = useAppStore(selectCurrentBusy);
  const generating = useAppStore(selectCurrentGenerating);
  const composerText = useAppStore((s) => s.composerText);
  const setComposerText = useAppStore((s) => s.setComposerText);
  const documentsViewOpen = useAppStore((s) => s.documentsViewOpen);
  const ollamaStatus = useAppStore((s) => s.ollamaStatus);
  const installedModels = useAppStore((s) => s.installedModels);
  const presets = useAppStore((s) => s.presets);
  const quickPromptsOpen = useAppStore((s) => s.quickPromptsOpen);
  const setQuickPromptsOpen = useAppStore((s) => s.setQuickPromptsOpen);
  const translateApplies = workspaceMode && sessionId !== null && isTranslateAvailable(currentModel) && searchable;
  return (
    <ComposerView
      hidden={hidden}
      composerText={composerText}
      setComposerText={setComposerText}
      composerDisabled={!modelReady || busy}
      generating={generating}
      busy={busy}
      documentsViewOpen={documentsViewOpen}
      ollamaStatus={ollamaStatus}
      currentModel={currentModel}
      installedModels={installedModels}
      presets={presets}
      quickPromptsOpen={quickPromptsOpen}
      setQuickPromptsOpen={setQuickPromptsOpen}
      chipHandlers={chipHandlers}
      thinking={
        isThinkCapable(currentModel) && sessionId !== null
          ? { active: thinkEnabled, toggle: store.getState().toggleThinking }
          : null
      }
      translate={
        translateApplies
          ? { active: translateActive, toggle: () => store.getState().toggleTranslate(sessionId) }
          : null
      }
      onSend={() => void store.getState().sendMessage()}
      onStop={store.getState().stopGeneration}
    />
  );
}
