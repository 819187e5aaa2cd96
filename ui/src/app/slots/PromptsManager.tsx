import { useApp } from "../AppContext";
import { usePresetChipDrag } from "../../chat/presetChipDrag";
import { PromptsManager as PromptsManagerView } from "../../chat/PromptsManager";

export function PromptsManager() {
  const app = useApp();
  const { chipHandlers, isDragging } = usePresetChipDrag(app.setPresets);
  return (
    <PromptsManagerView
      presets={app.presets}
      chipHandlers={chipHandlers}
      isDragging={isDragging}
      deletePreset={app.deletePreset}
      openNewPrompt={() => app.openNewPrompt("")}
      close={() => app.setPromptsManagerOpen(false)}
      promptPreview={app.promptPreview}
      setPromptPreview={app.setPromptPreview}
      promptPreviewTimers={app.promptPreviewTimers}
    />
  );
}
