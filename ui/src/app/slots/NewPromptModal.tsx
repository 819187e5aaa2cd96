import { useApp } from "../AppContext";
import { NewPromptModal as NewPromptModalView } from "../../chat/NewPromptModal";

export function NewPromptModal() {
  const app = useApp();
  return (
    <NewPromptModalView
      title={app.newPromptTitle}
      setTitle={app.setNewPromptTitle}
      prompt={app.newPromptText}
      setPrompt={app.setNewPromptText}
      save={app.addPreset}
      close={() => app.setNewPromptOpen(false)}
    />
  );
}
