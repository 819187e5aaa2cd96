import { OllamaWebsiteConfirm as OllamaWebsiteConfirmView } from "../../runtime/OllamaWebsiteConfirm";
import { useAppStore } from "../store/appStore";

export function OllamaWebsiteConfirm() {
  const setConfirmOpen = useAppStore((s) => s.setOllamaWebsiteConfirmOpen);
  return <OllamaWebsiteConfirmView close={() => setConfirmOpen(false)} />;
}
