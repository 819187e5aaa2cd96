import { useShallow } from "zustand/react/shallow";
import { selectRuntimeCells } from "../../runtime/runtimeSlice";
import { SetupWizard as SetupWizardView } from "../../runtime/SetupWizard";
import { useAppStore } from "../store/appStore";
import { useModelRuntime } from "../../runtime/useModelRuntime";

export function SetupWizard() {
  const cells = useAppStore(useShallow(selectRuntimeCells));
  return <SetupWizardView cells={cells} runtime={useModelRuntime()} />;
}
