import { useShallow } from "zustand/react/shallow";
import { MODEL_LIBRARY_CELLS, ModelLibrary as ModelLibraryView } from "../../runtime/ModelLibrary";
import { pickRuntime } from "../../runtime/runtimeSlice";
import { selectCurrentModel } from "../sessions/sessionSelectors";
import { useAppStore } from "../store/appStore";
import { useModelRuntime } from "../../runtime/useModelRuntime";

const selectCells = pickRuntime(MODEL_LIBRARY_CELLS);

export function ModelLibrary() {
  const cells = useAppStore(useShallow(selectCells));
  const currentModel = useAppStore(selectCurrentModel);
  return <ModelLibraryView cells={cells} runtime={useModelRuntime()} currentModel={currentModel} />;
}
