import { useApp } from "../AppContext";
import { SetupWizard as SetupWizardView } from "../../runtime/SetupWizard";

export function SetupWizard() {
  const app = useApp();
  return <SetupWizardView cells={app} runtime={app} access={app.sessionAccess} />;
}
