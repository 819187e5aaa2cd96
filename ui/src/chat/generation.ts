import { cutTitle, type ChatMsg, type ChatSession, type Mode } from "../app/sessions/chatSession";
import { searchableFiles } from "../files/attachedFile";
import { invokeCommand, listenEvent, type Unlisten } from "../native/bridge";
import { chatErrorMessage } from "./errors";
import { followingOf } from "./useFollowAnswer";
import { answerLanguageInstruction, chatSystemPrompt, excerptLanguageNote, isThinkCapable } from "./prompts";
import type { AppSlice } from "../app/store/slice";
import type { GenerationRequest } from "./types";

/** What the retrieval step of a workspace question is given. */
export interface RetrievalInput {
  session: ChatSession;
  model: string;
  text: string;
  captionKey: string;
  instruction: string;
  /** Marks the session's question as being translated for the search (or no longer). */
  setTranslating(on: boolean): void;
}

/** What the retrieval step hands back to the send. */
export interface RetrievalResult {
  userContent: string;
  translationAttempted: boolean;
}

export type RetrievalStep = (input: RetrievalInput) => Promise<RetrievalResult>;

/** One press of Send, with the view values of that moment. */
export interface SendInput {
  text: string;
  session: ChatSession | null;
  mode: Mode;
  model: string;
  modelReady: boolean;
  clearComposer(): void;
}

interface ChatEventPayload {
  sessionId?: string | null;
  requestId?: string | null;
  delta?: unknown;
  kind?: unknown;
}

/**
 * How long streamed text waits for a frame before it goes into the answer anyway: one frame's time.
 * A hidden page gets no frames, and a window whose display is not refreshing gets them late.
 */
const FRAME_WAIT_LIMIT_MS = 16;

export function hasSearchableFiles(session: ChatSession): boolean {
  return searchableFiles(session).length > 0;
}

function withLastAssistant(session: ChatSession, content: (old: string) => string): ChatSession {
  const last = session.messages[session.messages.length - 1];
  if (!last || last.role !== "assistant") return session;
  const messages = [...session.messages.slice(0, -1), { ...last, content: content(last.content) }];
  return { ...session, messages, updatedAt: Date.now() };
}

/**
 * The page's single generation slot shared by every session of both modes, its first-in first-out
 * queue, and the send flow that feeds them. Every decision between concurrent callbacks reads the
 * slot, queue, counter and request id kept inside this slice's closure; the state is only a copy
 * for rendering.
 */
export interface GenerationSlice {
  generatingSessionId: string | null;
  queuedSessionIds: ReadonlySet<string>;
  searchingSessionId: string | null;
  translatingSessionId: string | null;
  isSessionBusy(id: string): boolean;
  sendQuestion(input: SendInput): Promise<void>;
  /** Starts the request when the slot is free, else queues it behind the others. */
  submitRequest(request: GenerationRequest): void;
  /** The Stop button: ends the generation in flight (its text so far stays) and drops every queued send. */
  stopGeneration(): void;
  /** What deleting a session does to its sends: stop its generation, unqueue it, drop its retrieval. */
  releaseSessionGeneration(id: string): void;
  /** Puts the streamed text still waiting for its frame into the answer now. */
  applyStreamedText(): void;
}

export const createGenerationSlice: AppSlice<GenerationSlice> = (set, get, store) => {
  const generatingSessionRef = { current: null as string | null };
  const generationQueue = { current: [] as GenerationRequest[] };
  const generationCounter = { current: 0 };
  const chatRequestId = { current: null as string | null };
  // Puts the text the generation in flight has streamed since its last frame into its answer.
  const applyInFlight = { current: null as (() => void) | null };
  // Sessions whose question is in its retrieval step, each with the token of that send. Deleting the
  // session removes its entry, which tells the send to drop its request.
  const retrievingSessions = new Map<string, object>();

  const publishQueue = () => {
    set({ queuedSessionIds: new Set(generationQueue.current.map((request) => request.sessionId)) });
  };

  const freeSlot = () => {
    generatingSessionRef.current = null;
    set({ generatingSessionId: null });
  };

  const isSessionBusy = (id: string) =>
    generatingSessionRef.current === id ||
    generationQueue.current.some((request) => request.sessionId === id) ||
    retrievingSessions.has(id);

  const startNextQueued = (): void => {
    const next = generationQueue.current.shift();
    if (!next) return;
    publishQueue();
    startGeneration(next);
  };

  const startGeneration = (request: GenerationRequest): void => {
    const { sessionId } = request;
    const update = (change: (session: ChatSession) => ChatSession) => get().updateSessionEverywhere(sessionId, change);
    generationCounter.current += 1;
    const generation = generationCounter.current;
    const requestId = `chat-${sessionId}-${generation}`;
    chatRequestId.current = requestId;
    generatingSessionRef.current = sessionId;
    set({ generatingSessionId: sessionId });
    update((session) => ({
      ...session,
      messages: [...session.messages, { role: "assistant", content: "" }],
      updatedAt: Date.now(),
    }));

    const isCurrent = () => generationCounter.current === generation;
    // Deltas are gathered and put into the answer once per frame: one state change however many
    // arrived. A timer stands in for a frame that does not come in time.
    let gathered = "";
    let frame: number | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const takeGathered = () => {
      if (frame !== null) cancelAnimationFrame(frame);
      if (timer !== null) clearTimeout(timer);
      frame = null;
      timer = null;
      const text = gathered;
      gathered = "";
      return text;
    };
    const applyGathered = () => {
      const text = takeGathered();
      if (text !== "") update((session) => withLastAssistant(session, (old) => old + text));
    };
    const gather = (delta: string) => {
      gathered += delta;
      frame ??= requestAnimationFrame(applyGathered);
      timer ??= setTimeout(applyGathered, FRAME_WAIT_LIMIT_MS);
    };
    applyInFlight.current = applyGathered;
    const unlisteners: Unlisten[] = [];
    let finished = false;
    const finish = () => {
      if (finished) return;
      applyGathered();
      if (applyInFlight.current === applyGathered) applyInFlight.current = null;
      finished = true;
      for (const unlisten of unlisteners.splice(0)) unlisten();
      const stillCurrent = chatRequestId.current === requestId && isCurrent();
      if (chatRequestId.current === requestId) chatRequestId.current = null;
      if (stillCurrent && generatingSessionRef.current === sessionId) {
        freeSlot();
        startNextQueued();
      }
    };
    const belongs = (payload: ChatEventPayload) =>
      payload.requestId === requestId ||
      ((payload.requestId === null || payload.requestId === undefined || payload.requestId === "") &&
        payload.sessionId === sessionId);
    const subscribe = async <T extends ChatEventPayload>(event: string, handler: (payload: T) => void) => {
      const unlisten = await listenEvent<T>(event, (payload) => {
        if (payload && belongs(payload)) handler(payload);
      });
      // A generation that finished while this subscription was being made must not keep it.
      if (finished) unlisten();
      else unlisteners.push(unlisten);
    };

    void (async () => {
      try {
        await subscribe("ollama-chunk", (payload) => {
          if (!isCurrent() || typeof payload.delta !== "string") return;
          gather(payload.delta);
        });
        await subscribe("ollama-done", () => finish());
        await subscribe("ollama-error", (payload) => {
          if (isCurrent()) {
            const message = chatErrorMessage(payload.kind);
            takeGathered();
            update((session) => withLastAssistant(session, () => message));
          }
          finish();
        });
        // A Stop or a delete while subscribing leaves nothing to ask the model for.
        if (!isCurrent()) {
          finish();
          return;
        }
        const options = get().requestOptions();
        await invokeCommand("ollama_chat_stream", {
          requestId,
          model: request.model,
          messages: request.messagesForApi,
          sessionId,
          think: request.think ? true : null,
          numCtx: options.numCtx,
          keepAlive: options.keepAlive,
          temperature: options.temperature,
        });
        finish();
      } catch (error) {
        if (isCurrent()) {
          takeGathered();
          update((session) => withLastAssistant(session, () => `Error: ${String(error)}`));
        }
        finish();
      }
    })();
  };

  const cancelCurrentRequest = () => {
    const requestId = chatRequestId.current;
    if (requestId === null) return;
    chatRequestId.current = null;
    invokeCommand("cancel_ollama_chat", { requestId }).catch(() => undefined);
  };

  const dropQueuedOf = (id: string) => {
    const before = generationQueue.current.length;
    generationQueue.current = generationQueue.current.filter((request) => request.sessionId !== id);
    if (generationQueue.current.length !== before) publishQueue();
  };

  const runRetrieval = async (session: ChatSession, input: Omit<RetrievalInput, "session" | "setTranslating">) => {
    const retrieve = get().features.retrieve ?? get().retrieveFileContext;
    const id = session.id;
    const fallback: RetrievalResult = { userContent: input.text, translationAttempted: false };
    set({ searchingSessionId: id });
    const clearIfMine = (key: "searchingSessionId" | "translatingSessionId") =>
      set((state) => (state[key] === id ? { [key]: null } : state));
    try {
      return await retrieve({
        ...input,
        session,
        setTranslating: (on) => (on ? set({ translatingSessionId: id }) : clearIfMine("translatingSessionId")),
      });
    } catch {
      return fallback;
    } finally {
      clearIfMine("searchingSessionId");
      clearIfMine("translatingSessionId");
    }
  };

  const submitRequest = (request: GenerationRequest) => {
    if (generatingSessionRef.current !== null) {
      generationQueue.current.push(request);
      publishQueue();
    } else {
      startGeneration(request);
    }
  };

  return {
    generatingSessionId: null,
    queuedSessionIds: new Set(),
    searchingSessionId: null,
    translatingSessionId: null,
    isSessionBusy,
    submitRequest,

    applyStreamedText: () => applyInFlight.current?.(),

    stopGeneration: () => {
      applyInFlight.current?.();
      cancelCurrentRequest();
      generationCounter.current += 1;
      freeSlot();
      generationQueue.current = [];
      publishQueue();
    },

    releaseSessionGeneration: (id) => {
      retrievingSessions.delete(id);
      if (generatingSessionRef.current === id) {
        cancelCurrentRequest();
        generationCounter.current += 1;
        freeSlot();
        dropQueuedOf(id);
        startNextQueued();
      } else {
        dropQueuedOf(id);
      }
    },

    /** The composer's send: stores the question, prepares the request and starts or queues it. */
    sendQuestion: async (input) => {
      const text = input.text.trim();
      const session = input.session;
      if (text === "" || !session || !input.modelReady || isSessionBusy(session.id)) return;
      followingOf(store).current = true;
      const sessionId = session.id;
      const model = input.model;
      const userMessage: ChatMsg = { role: "user", content: text };
      const history = [...session.messages, userMessage];

      input.clearComposer();
      const now = Date.now();
      get().updateSessionEverywhere(sessionId, (s) => ({
        ...s,
        title: s.messages.length === 0 ? cutTitle(text) : s.title,
        messages: [...s.messages, userMessage],
        updatedAt: now,
      }));

      const instruction = answerLanguageInstruction(text);
      let prepared: RetrievalResult = { userContent: text, translationAttempted: false };
      if (input.mode === "workspace" && hasSearchableFiles(session)) {
        const token = {};
        retrievingSessions.set(sessionId, token);
        prepared = await runRetrieval(session, {
          model,
          text,
          captionKey: `${sessionId}:${history.length - 1}`,
          instruction,
        });
        // The session was deleted while its files were searched: its question has no place to go.
        if (retrievingSessions.get(sessionId) !== token) return;
        retrievingSessions.delete(sessionId);
      }

      const messagesForApi: ChatMsg[] = [
        { role: "system", content: chatSystemPrompt },
        ...(prepared.translationAttempted ? [{ role: "system", content: `${instruction} ${excerptLanguageNote}` }] : []),
        ...session.messages.filter((message) => message.role !== "system"),
        { role: "user", content: prepared.userContent },
      ];
      submitRequest({
        sessionId,
        model,
        history,
        messagesForApi,
        think: session.thinkEnabled === true && isThinkCapable(model),
      });
    },
  };
};
