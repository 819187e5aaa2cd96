// The "safe diagnostics" copy: basic app status only, never a chat, document, prompt, file name or
// path.

import type { Mode } from "../sessions/chatSession";
import type { OllamaStatus } from "../../runtime/types";

export interface DiagnosticsInput {
  mode: Mode;
  documentsViewOpen: boolean;
  ollamaStatus: OllamaStatus;
  currentModel: string;
  catalogIds: readonly string[];
  platform: string;
}

export function diagnosticsText(input: DiagnosticsInput): string {
  let activeModel: string | null = null;
  if (input.currentModel !== "") {
    activeModel = input.catalogIds.includes(input.currentModel)
      ? input.currentModel
      : "custom_or_unknown";
  }
  const report = {
    appName: "Tolvane Local",
    appVersion: "unknown",
    currentMode: input.mode,
    docsMode: input.documentsViewOpen,
    ollamaStatus: input.ollamaStatus,
    activeModel,
    platform: input.platform,
  };
  return JSON.stringify(report, null, 2);
}

interface NavigatorWithHints {
  userAgentData?: { platform?: string };
  platform?: string;
}

/** The platform name from the user-agent client hints, else the older platform text. */
export function webViewPlatform(nav: NavigatorWithHints = navigator as NavigatorWithHints): string {
  return nav.userAgentData?.platform || nav.platform || "unknown";
}
