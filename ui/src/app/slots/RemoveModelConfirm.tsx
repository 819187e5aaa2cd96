import { useApp } from "../AppContext";
import { RemoveModelConfirm as RemoveModelConfirmView } from "../../runtime/RemoveModelConfirm";

export function RemoveModelConfirm() {
  const app = useApp();
  return <RemoveModelConfirmView cells={app} runtime={app} />;
}
