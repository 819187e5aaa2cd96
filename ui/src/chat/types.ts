import type { ChatMsg } from "../app/sessions/chatSession";

/** One chat send that holds or waits for the page's single generation slot. */
export interface GenerationRequest {
  sessionId: string;
  model: string;
  history: ChatMsg[];
  messagesForApi: ChatMsg[];
  think: boolean;
}

/** The caption under a user message whose search was translated. */
export type TranslationCaption = { translated: string } | { failed: true };

/** Request values taken from the settings at the moment a generation starts. */
export interface RequestOptions {
  numCtx: number;
  keepAlive: string;
  temperature: number;
}
