// The three AI settings, kept in local storage, and the maps that turn them into request values.

/** The three settings as stored: normally one of their choices' values, but never checked. */
export interface AppSettings {
  contextSize: unknown;
  keepAlive: unknown;
  responseStyle: unknown;
  [key: string]: unknown;
}

export const SETTINGS_KEY = "tolvane-settings";

export const DEFAULT_SETTINGS: Readonly<AppSettings> = {
  contextSize: "balanced",
  keepAlive: "balanced",
  responseStyle: "balanced",
};

export interface SettingChoice {
  key: "contextSize" | "keepAlive" | "responseStyle";
  label: string;
  sub: string;
  options: readonly { value: string; label: string }[];
}

export const SETTING_CHOICES: readonly SettingChoice[] = [
  {
    key: "contextSize",
    label: "Context size",
    sub: "How much text the AI considers at once",
    options: [
      { value: "smaller", label: "Smaller / Faster" },
      { value: "balanced", label: "Balanced" },
      { value: "larger", label: "Larger context" },
    ],
  },
  {
    key: "keepAlive",
    label: "Keep model ready",
    sub: "How long the model stays loaded between responses",
    options: [
      { value: "save", label: "Save memory" },
      { value: "balanced", label: "Balanced" },
      { value: "ready", label: "Keep ready" },
    ],
  },
  {
    key: "responseStyle",
    label: "Response style",
    sub: "How consistent or varied the AI responses are",
    options: [
      { value: "focused", label: "More focused" },
      { value: "balanced", label: "Balanced" },
      { value: "creative", label: "More creative" },
    ],
  },
];

/**
 * Reads the stored settings: the three defaults with every stored key laid over them. A stored
 * value that is not an object gives the defaults; values are kept as stored, whatever their kind,
 * and the maps below fall back to the middle value for anything they do not know.
 */
export function loadSettings(storage: Storage = localStorage): AppSettings {
  let parsed: unknown;
  try {
    const text = storage.getItem(SETTINGS_KEY);
    if (!text) return { ...DEFAULT_SETTINGS };
    parsed = JSON.parse(text);
  } catch {
    return { ...DEFAULT_SETTINGS };
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    return { ...DEFAULT_SETTINGS };
  }
  return { ...DEFAULT_SETTINGS, ...(parsed as Record<string, unknown>) };
}

/** Writes the whole record as compact JSON; a refused write is reported and the page goes on. */
export function storeSettings(settings: AppSettings, storage: Storage = localStorage): void {
  try {
    storage.setItem(SETTINGS_KEY, JSON.stringify(settings));
  } catch (error) {
    console.error("[Tolvane settings] could not store settings:", error);
  }
}

export function numCtxFor(contextSize: unknown): number {
  if (contextSize === "smaller") return 2048;
  if (contextSize === "larger") return 8192;
  return 4096;
}

export function keepAliveFor(keepAlive: unknown): string {
  if (keepAlive === "save") return "1m";
  if (keepAlive === "ready") return "30m";
  return "5m";
}

export function temperatureFor(responseStyle: unknown): number {
  if (responseStyle === "focused") return 0.3;
  if (responseStyle === "creative") return 1.0;
  return 0.7;
}
