import { useApp } from "../AppContext";
import { OllamaGate as OllamaGateView } from "../../runtime/OllamaGate";

export function OllamaGate() {
  const app = useApp();
  return (
    <OllamaGateView
      status={app.ollamaStatus}
      retryOllama={() => void app.retryOllama()}
      openWebsiteConfirm={() => app.setOllamaWebsiteConfirmOpen(true)}
    />
  );
}
