export { ModelLibrary } from "./ModelLibrary";
export { ModelPicker } from "./ModelPicker";
export { NewPromptModal } from "./NewPromptModal";
export { OllamaGate } from "./OllamaGate";
export { OllamaWebsiteConfirm } from "./OllamaWebsiteConfirm";
export { PromptsManager } from "./PromptsManager";
export { RemoveModelConfirm } from "./RemoveModelConfirm";
export { SetupWizard } from "./SetupWizard";
