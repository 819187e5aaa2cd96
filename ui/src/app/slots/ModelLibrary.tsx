import { useApp } from "../AppContext";
import { ModelLibrary as ModelLibraryView } from "../../runtime/ModelLibrary";

export function ModelLibrary() {
  const app = useApp();
  return <ModelLibraryView cells={app} runtime={app} currentModel={app.currentModel} />;
}
