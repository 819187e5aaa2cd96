import { useApp } from "../AppContext";
import { Composer as ComposerView } from "../../chat/Composer";
import { usePresetChipDrag } from "../../chat/presetChipDrag";
import { isThinkCapable, isTranslateAvailable } from "../../chat/prompts";
import { hasSearchableFiles } from "../../chat/useGeneration";

export function Composer({ hidden }: { hidden: boolean }) {
  const app = useApp();
  const { chipHandlers } = usePresetChipDrag(app.setPresets);
  const session = app.currentSession;
  const translateApplies =
    app.mode === "workspace" && session !== null && isTranslateAvailable(app.currentModel) && hasSearchableFiles(session);
  return (
    <ComposerView
      hidden={hidden}
      composerText={app.composerText}
      setComposerText={app.setComposerText}
      composerDisabled={!app.modelReady || app.currentBusy}
      generating={app.currentGenerating}
      busy={app.currentBusy}
      documentsViewOpen={app.documentsViewOpen}
      ollamaStatus={app.ollamaStatus}
      currentModel={app.currentModel}
      installedModels={app.installedModels}
      presets={app.presets}
      quickPromptsOpen={app.quickPromptsOpen}
      setQuickPromptsOpen={app.setQuickPromptsOpen}
      chipHandlers={chipHandlers}
      thinking={
        isThinkCapable(app.currentModel) && session
          ? { active: session.thinkEnabled === true, toggle: app.toggleThinking }
          : null
      }
      translate={
        translateApplies
          ? { active: app.translateToggles.get(session.id) === true, toggle: () => app.toggleTranslate(session.id) }
          : null
      }
      inputRef={app.composerInputRef}
      quickPromptsRef={app.quickPromptsRef}
      onSend={() => void app.sendMessage()}
      onStop={app.stopGeneration}
    />
  );
}
