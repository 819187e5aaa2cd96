import { useApp } from "../AppContext";
import { ModelPicker as ModelPickerView } from "../../runtime/ModelPicker";

export function ModelPicker() {
  const app = useApp();
  return (
    <ModelPickerView
      cells={app}
      runtime={app}
      currentModel={app.currentModel}
      anyTaskBusy={app.anyBusy}
      openSettings={() => app.openSettings()}
    />
  );
}
