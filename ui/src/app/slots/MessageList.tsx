import { MessageList as MessageListView } from "../../chat/MessageList";
import {
  selectCurrentGenerating,
  selectCurrentQueued,
  selectCurrentSearching,
  selectCurrentTranslating,
} from "../../chat/chatSelectors";
import { selectCurrentModel, selectCurrentSession } from "../sessions/sessionSelectors";
import { useAppStore } from "../store/appStore";
import { SaveToWorkspaceMenu } from "../../workspace/SaveToWorkspaceMenu";
import { OllamaGate } from "./OllamaGate";

const workspaceReplyActions = (index: number, reply: string) => <SaveToWorkspaceMenu index={index} reply={reply} />;

export function MessageList({ hidden }: { hidden: boolean }) {
  const session = useAppStore(selectCurrentSession);
  const mode = useAppStore((s) => s.mode);
  const ollamaStatus = useAppStore((s) => s.ollamaStatus);
  const installedModels = useAppStore((s) => s.installedModels);
  const currentModel = useAppStore(selectCurrentModel);
  const generating = useAppStore(selectCurrentGenerating);
  const queued = useAppStore(selectCurrentQueued);
  const searching = useAppStore(selectCurrentSearching);
  const translating = useAppStore(selectCurrentTranslating);
  const translationCaptions = useAppStore((s) => s.translationCaptions);
  const stickToBottom = useAppStore((s) => s.stickToBottom);
  const messagesAreaRef = useAppStore((s) => s.messagesAreaRef);
  const messagesEndRef = useAppStore((s) => s.messagesEndRef);
  const setModelPickerOpen = useAppStore((s) => s.setModelPickerOpen);
  const openNewPrompt = useAppStore((s) => s.openNewPrompt);
  const menuOpenAt = useAppStore((s) => s.saveMenu?.idx ?? -1);
  return (
    <MessageListView
      hidden={hidden}
      session={session}
      mode={mode}
      ollamaStatus={ollamaStatus}
      installedModels={installedModels}
      currentModel={currentModel}
      generating={generating}
      queued={queued}
      searching={searching}
      translating={translating}
      translationCaptions={translationCaptions}
      stickToBottom={stickToBottom}
      messagesAreaRef={messagesAreaRef}
      messagesEndRef={messagesEndRef}
      gate={<OllamaGate />}
      onInstallModel={() => setModelPickerOpen(true)}
      onSaveToQuickPrompts={openNewPrompt}
      renderWorkspaceReplyActions={workspaceReplyActions}
      menuOpenAt={menuOpenAt}
    />
  );
}
