// The retrieval step of a workspace question with attached files: the optional translation of the
// question for the search, then the file context that replaces the bare question for the model.

import type { AppState } from "../app/store/appStore";
import type { RetrievalStep } from "../chat/generation";
import { isTranslateAvailable, isUsableTranslation } from "../chat/prompts";
import { searchableFiles } from "../files/attachedFile";
import { invokeCommand } from "../native/bridge";
import { buildWorkspaceFileContext } from "./workspaceFileContext";

/** The step reads the session's toggle and writes its caption through the store. */
export function createRetrieveStep(get: () => AppState): RetrievalStep {
  return async (input) => {
    const translating = get().translateToggles.get(input.session.id) === true && isTranslateAvailable(input.model);
    let query = input.text;
    if (translating) {
      input.setTranslating(true);
      try {
        const answer = await invokeCommand<string | null>("translate_query_to_english", {
          query: input.text,
          model: input.model,
        });
        const translated = (answer ?? "").replace(/\s+/g, " ").trim();
        if (isUsableTranslation(translated)) {
          query = translated;
          get().setTranslationCaption(input.captionKey, { translated });
        } else {
          get().setTranslationCaption(input.captionKey, { failed: true });
        }
      } catch {
        get().setTranslationCaption(input.captionKey, { failed: true });
      }
    }
    const context = await buildWorkspaceFileContext(get(), {
      files: searchableFiles(input.session),
      query,
      typedText: input.text,
      instruction: input.instruction,
      translationAttempted: translating,
    });
    return { userContent: context ?? input.text, translationAttempted: translating };
  };
}
