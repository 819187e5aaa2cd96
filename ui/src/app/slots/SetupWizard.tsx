import { useShallow } from "zustand/react/shallow";
import { pickRuntime } from "../../runtime/runtimeSlice";
import { SETUP_WIZARD_CELLS, SetupWizard as SetupWizardView } from "../../runtime/SetupWizard";
import { useAppStore } from "../store/appStore";
import { useModelRuntime } from "../../runtime/useModelRuntime";

const selectCells = pickRuntime(SETUP_WIZARD_CELLS);

export function SetupWizard() {
  const cells = useAppStore(useShallow(selectCells));
  return <SetupWizardView cells={cells} runtime={useModelRuntime()} />;
}
