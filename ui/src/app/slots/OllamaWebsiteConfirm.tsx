import { OllamaWebsiteConfirm as OllamaWebsiteConfirmView } from "../../runtime/OllamaWebsiteConfirm";
import { useAppStore } from "../store/appStore";

export function OllamaWebsiteConfirm() {
  const close = useAppStore((s) => s.closeOllamaWebsiteConfirm);
  return <OllamaWebsiteConfirmView close={close} />;
}
