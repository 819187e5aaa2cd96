import { useShallow } from "zustand/react/shallow";
import { ModelLibrary as ModelLibraryView } from "../../runtime/ModelLibrary";
import { selectRuntimeCells } from "../../runtime/runtimeSlice";
import { selectCurrentModel } from "../sessions/sessionSelectors";
import { useAppStore } from "../store/appStore";
import { useModelRuntime } from "../../runtime/useModelRuntime";

export function ModelLibrary() {
  const cells = useAppStore(useShallow(selectRuntimeCells));
  const currentModel = useAppStore(selectCurrentModel);
  return <ModelLibraryView cells={cells} runtime={useModelRuntime()} currentModel={currentModel} />;
}
