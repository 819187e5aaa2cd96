import { catalogEntry } from "../runtime/catalog";

/** The system message that opens every streamed chat request. */
export const chatSystemPrompt =
  'You are a private local AI assistant. Respond in plain text only. Do not use markdown — no bold, italic, headers, or bullet lists unless the user explicitly asks for them. Do not use emojis. Do not open with filler phrases like "Great question" or "Certainly". Be direct, calm, and useful. Do not invent facts, names, version numbers, dates, capabilities, or system details that are not in the current conversation or user-provided files. If you are uncertain about something, say so. If you do not know, say you do not know. When answering from user-provided files or text, stay grounded in that material and do not add unsupported claims. Do not present guesses or assumptions as facts.';

/** Added after the answer-language instruction when a search translation was attempted. */
export const excerptLanguageNote =
  "Do not use the language of retrieved excerpts, translated search queries, or synthetic instructions.";

/** Catalog models say whether they think; for other names a few known families are recognised. */
export function isThinkCapable(model: string): boolean {
  const row = catalogEntry(model);
  if (row) return row.thinkSupported;
  const name = model.toLowerCase();
  return name.includes("qwq") || name.includes("deepseek-r1") || name.includes("qwen3");
}

/** Only catalog models marked for it may translate search queries. */
export function isTranslateAvailable(model: string): boolean {
  return catalogEntry(model)?.translateSearchAvailable === true;
}

const baseInstruction =
  "Determine the answer language from the current final [User request] only. Do not continue the language of previous turns. If the current user request is English, answer in English. Otherwise answer in the language of the current user request.";

const scriptLabels: [RegExp, string][] = [
  [/[\u0400-\u04FF]/, "the same Cyrillic-script language as the original question"],
  [/[\u0600-\u06FF]/, "the same Arabic-script language as the original question"],
  [/[\u0590-\u05FF]/, "the same Hebrew-script language as the original question"],
  [/[\u3040-\u30FF]/, "Japanese"],
  [/[\uAC00-\uD7AF]/, "Korean"],
  [/[\u4E00-\u9FFF]/, "Chinese"],
];

const questionWords = new Set(["what", "why", "how", "when", "where", "who", "whom", "which", "whose"]);
const auxiliaryWords = new Set([
  "can", "could", "should", "would", "will", "do", "does", "did", "is", "are", "was", "were", "have", "has", "had",
]);
const requestWords = new Set(["tell", "explain", "summarize", "list", "show", "find", "give"]);
const commonWords = new Set([
  "about", "after", "again", "also", "and", "answer", "because", "but", "from", "it", "me", "not", "or", "that",
  "the", "then", "these", "this", "those", "to", "too", "what", "with", "without", "you",
]);

const nonLatinLetter = /(?=\p{L})\P{Script=Latin}/u;

function looksEnglish(question: string): boolean {
  const text = question.trim();
  if (text === "" || nonLatinLetter.test(text)) return false;
  const words = text.toLowerCase().match(/[a-z]+(?:'[a-z]+)?/g) ?? [];
  if (words.length === 0) return false;
  const first = words[0] ?? "";
  if (questionWords.has(first)) return true;
  if (words.length >= 2 && (auxiliaryWords.has(first) || requestWords.has(first))) return true;
  return words.filter((word) => commonWords.has(word)).length >= 2;
}

/** Tells the model in which language to answer, so English excerpts do not pull the answer into English. */
export function answerLanguageInstruction(question: string): string {
  const label = scriptLabels.find(([pattern]) => pattern.test(question))?.[1] ?? (looksEnglish(question) ? "English" : null);
  if (label === null) return baseInstruction;
  if (label === "English") return `Answer in English. ${baseInstruction}`;
  return `Answer in ${label}. ${baseInstruction} Do not answer in English just because the file context or search query is English.`;
}

function isMostlyNonLatin(text: string): boolean {
  let latin = 0;
  let other = 0;
  for (const ch of text) {
    if (!/\p{L}/u.test(ch)) continue;
    if (/\p{Script=Latin}/u.test(ch)) latin += 1;
    else other += 1;
  }
  return other > 0 && (latin === 0 || (other > 3 && other / (latin + other) > 0.25));
}

const rejectedTranslations: RegExp[] = [
  /^(translation|english|translated (question|query))\s*[:-]/i,
  /^(here is|here's|sure|certainly|of course|a good translation would be|i would translate|the (english )?translation is)/i,
  /^(sorry|i cannot|as an ai|please provide|i'?m sorry|i can'?t)/i,
  /^(the |this |that )?(book|document|text|file|article|paper)\s+(mentions|discusses|talks about|says)\b/i,
];

/** Rejects a translated search query that is empty, too long, chatter, a refusal or not Latin script. */
export function isUsableTranslation(translated: string): boolean {
  const text = translated.replace(/\s+/g, " ").trim();
  if (text === "" || text.length > 500) return false;
  if (rejectedTranslations.some((pattern) => pattern.test(text))) return false;
  return !isMostlyNonLatin(text);
}
