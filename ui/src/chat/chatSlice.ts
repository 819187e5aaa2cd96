import { selectCurrentModel, selectCurrentSession } from "../app/sessions/sessionSelectors";
import { setterOf, type AppSlice, type Update } from "../app/store/slice";
import { selectModelReady } from "./chatSelectors";
import { createGenerationSlice, type GenerationSlice } from "./generation";
import { movePreset, withNewPreset, withoutPreset } from "./presets";
import { isTranslateAvailable } from "./prompts";
import type { TranslationCaption } from "./types";

export interface PromptPreview {
  prompt: string;
  top: number;
  left: number;
}

/**
 * The chat's state: the generation slot and queue, the composer, prompts and translation, with the
 * chat's operations on the page state (sending, the thinking switch and the saved prompts).
 */
export interface ChatSlice extends GenerationSlice {
  composerText: string;
  setComposerText(next: Update<string>): void;
  quickPromptsOpen: boolean;
  setQuickPromptsOpen(next: Update<boolean>): void;
  promptsManagerOpen: boolean;
  setPromptsManagerOpen(next: Update<boolean>): void;
  /** The quick chat header's "Prompts" button. */
  togglePromptsManager(): void;
  closePromptsManager(): void;
  newPromptOpen: boolean;
  setNewPromptOpen(next: Update<boolean>): void;
  newPromptTitle: string;
  setNewPromptTitle(next: Update<string>): void;
  newPromptText: string;
  setNewPromptText(next: Update<string>): void;
  promptPreview: PromptPreview | null;
  setPromptPreview(next: Update<PromptPreview | null>): void;
  translateToggles: ReadonlyMap<string, boolean>;
  toggleTranslate(sessionId: string): void;
  /** A session took another model: one that cannot translate turns the session's toggle off for good. */
  settleTranslateToggle(sessionId: string, model: string): void;
  translationCaptions: ReadonlyMap<string, TranslationCaption>;
  setTranslationCaption(key: string, caption: TranslationCaption): void;
  /** Opens the "New prompt" form with a prompt text (empty from the manager, a reply's text from chat). */
  openNewPrompt(prompt: string): void;
  closeNewPrompt(): void;
  /** The composer's Enter and Send: the composer's text to the current session. */
  sendMessage(): Promise<void>;
  /** Flips the current session's thinking switch; the time of its last change stays. */
  toggleThinking(): void;
  addPreset(): void;
  deletePreset(id: string): void;
  /** A preset chip dropped on another position (positions in the user's order). */
  reorderPreset(from: number, to: number): void;
}

export const createChatSlice: AppSlice<ChatSlice> = (set, get, store) => ({
  ...createGenerationSlice(set, get, store),
  composerText: "",
  setComposerText: setterOf(set, "composerText"),
  quickPromptsOpen: false,
  setQuickPromptsOpen: setterOf(set, "quickPromptsOpen"),
  promptsManagerOpen: false,
  setPromptsManagerOpen: setterOf(set, "promptsManagerOpen"),
  togglePromptsManager: () => set((s) => ({ promptsManagerOpen: !s.promptsManagerOpen })),
  closePromptsManager: () => set({ promptsManagerOpen: false }),
  newPromptOpen: false,
  setNewPromptOpen: setterOf(set, "newPromptOpen"),
  newPromptTitle: "",
  setNewPromptTitle: setterOf(set, "newPromptTitle"),
  newPromptText: "",
  setNewPromptText: setterOf(set, "newPromptText"),
  promptPreview: null,
  setPromptPreview: setterOf(set, "promptPreview"),
  translateToggles: new Map(),
  toggleTranslate: (sessionId) =>
    set((state) => ({ translateToggles: new Map(state.translateToggles).set(sessionId, !state.translateToggles.get(sessionId)) })),
  settleTranslateToggle: (sessionId, model) =>
    set((state) => {
      if (isTranslateAvailable(model) || !state.translateToggles.has(sessionId)) return state;
      const translateToggles = new Map(state.translateToggles);
      translateToggles.delete(sessionId);
      return { translateToggles };
    }),
  translationCaptions: new Map(),
  setTranslationCaption: (key, caption) =>
    set((state) => ({ translationCaptions: new Map(state.translationCaptions).set(key, caption) })),
  openNewPrompt: (prompt) => set({ newPromptTitle: "", newPromptText: prompt, newPromptOpen: true }),
  closeNewPrompt: () => set({ newPromptOpen: false }),

  sendMessage: () => {
    const s = get();
    return s.sendQuestion({
      text: s.composerText,
      session: selectCurrentSession(s),
      mode: s.mode,
      model: selectCurrentModel(s),
      modelReady: selectModelReady(s),
      clearComposer: () => get().setComposerText(""),
    });
  },

  toggleThinking: () => {
    const s = get();
    const session = selectCurrentSession(s);
    if (!session) return;
    s.updateSessionEverywhere(session.id, (x) => ({ ...x, thinkEnabled: !x.thinkEnabled }));
  },

  addPreset: () => {
    const s = get();
    const next = withNewPreset(s.presets, s.newPromptTitle, s.newPromptText);
    if (!next) return;
    s.setPresets(() => next);
    s.setNewPromptOpen(false);
    s.setNewPromptTitle("");
    s.setNewPromptText("");
  },

  deletePreset: (id) => get().setPresets((list) => withoutPreset(list, id)),
  reorderPreset: (from, to) => get().setPresets((list) => movePreset(list, from, to)),
});
