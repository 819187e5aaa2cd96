import { useShallow } from "zustand/react/shallow";
import { RemoveModelConfirm as RemoveModelConfirmView } from "../../runtime/RemoveModelConfirm";
import { selectRuntimeCells } from "../../runtime/runtimeSlice";
import { useAppStore } from "../store/appStore";
import { useModelRuntime } from "../../runtime/useModelRuntime";

export function RemoveModelConfirm() {
  const cells = useAppStore(useShallow(selectRuntimeCells));
  return <RemoveModelConfirmView cells={cells} runtime={useModelRuntime()} />;
}
