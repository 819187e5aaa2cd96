import { useApp } from "../AppContext";
import { MessageList as MessageListView } from "../../chat/MessageList";
import { OllamaGate } from "./OllamaGate";

export function MessageList({ hidden }: { hidden: boolean }) {
  const app = useApp();
  return (
    <MessageListView
      hidden={hidden}
      session={app.currentSession}
      mode={app.mode}
      ollamaStatus={app.ollamaStatus}
      installedModels={app.installedModels}
      currentModel={app.currentModel}
      generating={app.currentGenerating}
      queued={app.currentQueued}
      searching={app.currentSearching}
      translating={app.currentTranslating}
      translationCaptions={app.translationCaptions}
      stickToBottom={app.stickToBottom}
      messagesAreaRef={app.messagesAreaRef}
      messagesEndRef={app.messagesEndRef}
      gate={<OllamaGate />}
      onInstallModel={() => app.setModelPickerOpen(true)}
      onSaveToQuickPrompts={app.openNewPrompt}
    />
  );
}
