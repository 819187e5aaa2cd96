import { NewPromptModal as NewPromptModalView } from "../../chat/NewPromptModal";
import { useAppStore } from "../store/appStore";

export function NewPromptModal() {
  const title = useAppStore((s) => s.newPromptTitle);
  const setTitle = useAppStore((s) => s.setNewPromptTitle);
  const prompt = useAppStore((s) => s.newPromptText);
  const setPrompt = useAppStore((s) => s.setNewPromptText);
  const addPreset = useAppStore((s) => s.addPreset);
  const closeNewPrompt = useAppStore((s) => s.closeNewPrompt);
  return (
    <NewPromptModalView
      title={title}
      setTitle={setTitle}
      prompt={prompt}
      setPrompt={setPrompt}
      save={addPreset}
      close={closeNewPrompt}
    />
  );
}
