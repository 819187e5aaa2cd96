import { OllamaGate as OllamaGateView } from "../../runtime/OllamaGate";
import { useAppStore } from "../store/appStore";

export function OllamaGate() {
  const status = useAppStore((s) => s.ollamaStatus);
  const retryOllama = useAppStore((s) => s.retryOllama);
  const askOpenOllamaWebsite = useAppStore((s) => s.askOpenOllamaWebsite);
  return (
    <OllamaGateView
      status={status}
      retryOllama={() => void retryOllama()}
      openWebsiteConfirm={askOpenOllamaWebsite}
    />
  );
}
