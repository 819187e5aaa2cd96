// The one prompt of an AI edit and the clean-up of its reply.

import { stripEmphasis, stripLeadingPreamble, stripTrailingChatter } from "../chat/cleanModelText";

export const AI_EDIT_TEMPERATURE = 0.2;

const RULES = [
  "You are a document editing tool. Apply a specific, controlled edit to the document below.",
  "",
  "Rules you must follow without exception:",
  "- Apply only what the instruction asks. Do not expand the scope of the task.",
  "- Preserve meaning unless the instruction explicitly says to change it.",
  "- Preserve structure and organization unless the instruction explicitly says to restructure.",
  "- Keep the document's original language unless the instruction explicitly asks to translate it.",
  "- Keep useful headings unless the instruction explicitly asks to remove or change them.",
  "- Make the minimum necessary change to satisfy the instruction.",
  "- Do not add commentary, notes, or explanations.",
  "- Do not add an introduction or conclusion unless the instruction asks for one.",
  "- Do not wrap the result in preamble or outro text.",
  "- Do not wrap the result in markdown fences, quotes, labels, or code blocks.",
  "- Do not explain what you changed.",
  "- Do not invent facts, examples, or content not already present in the document.",
  "- Do not become more creative or expansive than the instruction requires.",
  "- Output only the edited document text. Nothing else.",
];

/** The prompt around the editor's text (taken as it is) and the trimmed instruction. */
export function aiEditPrompt(documentText: string, instruction: string): string {
  return [
    ...RULES,
    "",
    "Document:",
    documentText,
    "",
    "Instruction:",
    instruction.trim(),
    "",
    "Output only the edited document. No commentary, no preamble, no explanation after the text.",
  ].join("\n");
}

/** The reply without emphasis marks, an announcing first line and closing remarks. */
export function cleanAiEditReply(reply: string): string {
  return stripTrailingChatter(stripLeadingPreamble(stripEmphasis(reply)));
}

/** The kind word after the first "Tolvane_ERR:" of an error text, or "unknown". */
export function aiEditErrorKind(error: unknown): string {
  const match = /Tolvane_ERR:(\w+)/.exec(error === undefined || error === null ? "" : String(error));
  return match ? match[1] : "unknown";
}
