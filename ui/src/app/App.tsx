import { APP_VERSION } from "./version";

export function App() {
  return (
    <div className="app-root">
      <h1>Tolvane Local</h1>
      <p className="app-version">{APP_VERSION}</p>
    </div>
  );
}
