import { useApp } from "../AppContext";
import { OllamaWebsiteConfirm as OllamaWebsiteConfirmView } from "../../runtime/OllamaWebsiteConfirm";

export function OllamaWebsiteConfirm() {
  const app = useApp();
  return <OllamaWebsiteConfirmView close={() => app.setOllamaWebsiteConfirmOpen(false)} />;
}
