import { usePresetChipDrag } from "../../chat/presetChipDrag";
import { PromptsManager as PromptsManagerView } from "../../chat/PromptsManager";
import { useAppStore } from "../store/appStore";

export function PromptsManager() {
  const presets = useAppStore((s) => s.presets);
  const reorderPreset = useAppStore((s) => s.reorderPreset);
  const deletePreset = useAppStore((s) => s.deletePreset);
  const openNewPrompt = useAppStore((s) => s.openNewPrompt);
  const closePromptsManager = useAppStore((s) => s.closePromptsManager);
  const promptPreview = useAppStore((s) => s.promptPreview);
  const setPromptPreview = useAppStore((s) => s.setPromptPreview);
  const { chipHandlers, isDragging } = usePresetChipDrag(reorderPreset);
  return (
    <PromptsManagerView
      presets={presets}
      chipHandlers={chipHandlers}
      isDragging={isDragging}
      deletePreset={deletePreset}
      openNewPrompt={() => openNewPrompt("")}
      close={closePromptsManager}
      promptPreview={promptPreview}
      setPromptPreview={setPromptPreview}
    />
  );
}
