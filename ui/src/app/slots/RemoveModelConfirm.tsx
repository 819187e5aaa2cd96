import { useShallow } from "zustand/react/shallow";
import { REMOVE_MODEL_CELLS, RemoveModelConfirm as RemoveModelConfirmView } from "../../runtime/RemoveModelConfirm";
import { pickRuntime } from "../../runtime/runtimeSlice";
import { useAppStore } from "../store/appStore";
import { useModelRuntime } from "../../runtime/useModelRuntime";

const selectCells = pickRuntime(REMOVE_MODEL_CELLS);

export function RemoveModelConfirm() {
  const cells = useAppStore(useShallow(selectCells));
  return <RemoveModelConfirmView cells={cells} runtime={useModelRuntime()} />;
}
