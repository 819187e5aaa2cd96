/** One saved prompt: a quick prompt in the composer and an edit preset in the AI-edit panel. */
export interface AiEditPreset {
  id: string;
  title: string;
  prompt: string;
  createdAt: number;
  [key: string]: unknown;
}

export const builtInPresets: readonly AiEditPreset[] = [
  {
    id: "seed-1",
    title: "Fix formatting",
    prompt:
      "Fix formatting only. Clean spacing, punctuation, line breaks, paragraph breaks, list spacing, and heading spacing. Preserve the wording, facts, headings, and order. Do not rewrite, shorten, add content, or remove meaning. Keep the document's language. Return only the revised document.",
    createdAt: 0,
  },
  {
    id: "seed-2",
    title: "Improve clarity",
    prompt:
      "Improve clarity while preserving the document's meaning, facts, tone, and overall structure. Rewrite only unclear or awkward sentences so they are easier to read. Do not add examples, claims, or new information. Keep useful headings and the document's language. Return only the revised document text, with no commentary or wrappers.",
    createdAt: 0,
  },
  {
    id: "seed-3",
    title: "Make concise",
    prompt:
      "Make the document more concise by removing repetition, filler, and wordiness. Keep all key information, facts, decisions, names, dates, and intent. Do not collapse distinct points or add new content. Keep useful headings and the document's language. Return only the revised document text, with no commentary or wrappers.",
    createdAt: 0,
  },
  {
    id: "seed-4",
    title: "Strengthen structure",
    prompt:
      "Strengthen the document's structure. Improve section order, headings, paragraph grouping, and transitions where needed so the document is easier to scan. Keep the existing facts and meaning. Do not invent content, over-format, or turn it into a different document type. Keep the document's language. Return only the revised document text, with no commentary or wrappers.",
    createdAt: 0,
  },
  {
    id: "seed-5",
    title: "Turn into brief",
    prompt:
      "Turn the document into a polished professional brief. Create a clear opening, organized body, and concise close only when the existing content supports them. Preserve the source meaning and all important facts. Do not invent background, recommendations, metrics, or conclusions. Keep the document's language. Return only the revised document text, with no commentary or wrappers.",
    createdAt: 0,
  },
  {
    id: "seed-6",
    title: "Final export check",
    prompt:
      "Run a final export-readiness check. Remove leftover chat artifacts, obvious typos, awkward wording, duplicated lines, and tone inconsistencies. Make only small edits needed for a finished document. Do not broadly rewrite, restructure, shorten, or add facts. Keep the document's language. Return only the revised document.",
    createdAt: 0,
  },
];

/** The number of presets offered as chips in the composer ("Shown in chat"). */
export const SHOWN_IN_CHAT = 10;
export const PRESET_TITLE_MAX = 20;

export function isBuiltInPreset(preset: Pick<AiEditPreset, "id">): boolean {
  return preset.id.startsWith("seed-");
}

/**
 * The stored list with the built-in presets' titles and prompts restored, followed by the built-in
 * presets the list did not hold, in built-in order. Users may move built-ins but never change or lose them.
 */
export function mergePresetsWithSeeds(stored: readonly AiEditPreset[]): AiEditPreset[] {
  const seeds = new Map(builtInPresets.map((preset) => [preset.id, preset]));
  const merged = stored.map((preset) => {
    const seed = seeds.get(preset.id);
    return seed ? { ...preset, title: seed.title, prompt: seed.prompt } : preset;
  });
  const present = new Set(stored.map((preset) => preset.id));
  return [...merged, ...builtInPresets.filter((preset) => !present.has(preset.id)).map((preset) => ({ ...preset }))];
}

/** The list with a new user prompt first, or null when the title or the prompt is blank. */
export function withNewPreset(
  list: readonly AiEditPreset[],
  title: string,
  prompt: string,
  now: number = Date.now(),
): AiEditPreset[] | null {
  const cleanTitle = title.trim();
  const cleanPrompt = prompt.trim();
  if (cleanTitle === "" || cleanPrompt === "") return null;
  return [{ id: String(now), title: cleanTitle, prompt: cleanPrompt, createdAt: now }, ...list];
}

/** The list without a user prompt; built-in presets are never removed. */
export function withoutPreset(list: readonly AiEditPreset[], id: string): AiEditPreset[] {
  if (id.startsWith("seed-")) return [...list];
  return list.filter((preset) => preset.id !== id);
}

/** The list with the preset at `from` taken out and inserted at `to`. */
export function movePreset<T>(list: readonly T[], from: number, to: number): T[] {
  if (from === to || from < 0 || from >= list.length || to < 0 || to >= list.length) return [...list];
  const next = [...list];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}
