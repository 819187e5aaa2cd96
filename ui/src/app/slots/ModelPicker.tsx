import { useShallow } from "zustand/react/shallow";
import { selectAnyBusy } from "../../chat/chatSelectors";
import { MODEL_PICKER_CELLS, ModelPicker as ModelPickerView } from "../../runtime/ModelPicker";
import { pickRuntime } from "../../runtime/runtimeSlice";
import { selectCurrentModel } from "../sessions/sessionSelectors";
import { useAppStore } from "../store/appStore";
import { useModelRuntime } from "../../runtime/useModelRuntime";

const selectCells = pickRuntime(MODEL_PICKER_CELLS);

export function ModelPicker() {
  const cells = useAppStore(useShallow(selectCells));
  const currentModel = useAppStore(selectCurrentModel);
  const anyTaskBusy = useAppStore(selectAnyBusy);
  const openSettings = useAppStore((s) => s.openSettings);
  return (
    <ModelPickerView
      cells={cells}
      runtime={useModelRuntime()}
      currentModel={currentModel}
      anyTaskBusy={anyTaskBusy}
      openSettings={() => openSettings()}
    />
  );
}
