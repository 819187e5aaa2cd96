import { useShallow } from "zustand/react/shallow";
import { selectAnyBusy } from "../../chat/chatSelectors";
import { ModelPicker as ModelPickerView } from "../../runtime/ModelPicker";
import { selectRuntimeCells } from "../../runtime/runtimeSlice";
import { selectCurrentModel } from "../sessions/sessionSelectors";
import { useAppStore } from "../store/appStore";
import { useModelRuntime } from "../../runtime/useModelRuntime";

export function ModelPicker() {
  const cells = useAppStore(useShallow(selectRuntimeCells));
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
