// The AI edit's requests to the model. One counter decides which answer still matters: a request
// keeps the value the counter had when it started, and every stop, reset or later request moves
// the counter on, so a late reply or error of an abandoned request changes nothing.

import { invokeCommand } from "../native/bridge";
import { errorMessageFromText } from "../chat/errors";
import { AI_EDIT_TEMPERATURE, aiEditErrorKind, aiEditPrompt, cleanAiEditReply } from "./aiEditPrompt";

export interface AiEditRequest {
  model: string;
  /** The editor's text, unsaved changes included. */
  documentText: string;
  instruction: string;
  numCtx: number;
  keepAlive: string;
}

export type AiEditOutcome = { kind: "draft"; draft: string } | { kind: "failed"; message: string } | { kind: "stale" };

/** Owned by the workspace store; called on the page's one thread. */
export class AiEditRequests {
  private counter = 0;
  private inFlight: string | null = null;

  constructor(private readonly clock: () => number = () => performance.now()) {}

  /** Sends one request and tells what became of it; "stale" when it no longer matters. */
  async run(request: AiEditRequest): Promise<AiEditOutcome> {
    this.counter += 1;
    const ticket = this.counter;
    const requestId = `ai-edit-${ticket}`;
    this.inFlight = requestId;
    const started = this.clock();
    const instruction = request.instruction.trim();
    console.info(
      `[ai-edit] request start — model=${request.model} doc_chars=${request.documentText.length} instruction_chars=${instruction.length}`,
    );
    const elapsed = () => Math.round(this.clock() - started);
    try {
      const reply = await invokeCommand<string>("ollama_chat", {
        requestId,
        model: request.model,
        messages: [{ role: "user", content: aiEditPrompt(request.documentText, instruction) }],
        temperature: AI_EDIT_TEMPERATURE,
        numCtx: request.numCtx,
        keepAlive: request.keepAlive,
      });
      const ms = elapsed();
      if (this.counter !== ticket) {
        console.info(`[ai-edit] result discarded (stale) after ${ms}ms`);
        return { kind: "stale" };
      }
      const draft = cleanAiEditReply(reply);
      if (draft.length !== reply.length) {
        console.info(`[ai-edit] cleanup trimmed ${reply.length - draft.length} chars (emphasis + meta)`);
      }
      console.info(`[ai-edit] success — response_chars=${draft.length} in ${ms}ms`);
      return { kind: "draft", draft };
    } catch (error) {
      const ms = elapsed();
      const kind = aiEditErrorKind(error);
      if (this.counter !== ticket) {
        console.info(`[ai-edit] error discarded (stale) — kind=${kind} after ${ms}ms`);
        return { kind: "stale" };
      }
      console.error(`[ai-edit] failed — kind=${kind} after ${ms}ms`);
      return { kind: "failed", message: errorMessageFromText(error) };
    } finally {
      if (this.inFlight === requestId) this.inFlight = null;
    }
  }

  /** Asks the back end to stop the request in flight, if any; its answer is still awaited. */
  cancel(): void {
    const requestId = this.inFlight;
    if (requestId === null) return;
    this.inFlight = null;
    invokeCommand("cancel_ollama_chat", { requestId }).catch(() => undefined);
  }

  /** Makes every answer still to come stale. */
  invalidate(): void {
    this.counter += 1;
  }
}
