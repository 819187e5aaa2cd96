import { aiEditErrorKind, aiEditPrompt, cleanAiEditReply } from "./aiEditPrompt";

test("the prompt wraps the text as it is and the trimmed instruction in the fixed rules", () => {
  const lines = aiEditPrompt("  Line one\n\nLine two  ", "  Make it shorter \n").split("\n");
  expect(lines).toHaveLength(27);
  expect(lines[0]).toBe("You are a document editing tool. Apply a specific, controlled edit to the document below.");
  expect(lines[2]).toBe("Rules you must follow without exception:");
  expect(lines[16]).toBe("- Output only the edited document text. Nothing else.");
  expect(lines.slice(17)).toEqual([
    "",
    "Document:",
    "  Line one",
    "",
    "Line two  ",
    "",
    "Instruction:",
    "Make it shorter",
    "",
    "Output only the edited document. No commentary, no preamble, no explanation after the text.",
  ]);
  expect(aiEditPrompt("", "x").startsWith("You are")).toBe(true);
  expect(aiEditPrompt("", "x").endsWith("after the text.")).toBe(true);
});

test.each([
  ["Here is the revised document:\n\nBody text.\nLet me know if you need more changes.", "\nBody text."],
  ["**Title**\nBody line two. The document is now ready for export.", "Title\nBody line two."],
  ["Revised text:\n\n", ""],
  ["Plain reply", "Plain reply"],
])("the reply %j is cleaned to %j", (reply, cleaned) => {
  expect(cleanAiEditReply(reply)).toBe(cleaned);
});

test.each([
  ["Tolvane_ERR:timeout", "timeout"],
  ["failed: Tolvane_ERR:memory_fit then Tolvane_ERR:http", "memory_fit"],
  ["invalid args `model` for command `ollama_chat`", "unknown"],
  [undefined, "unknown"],
])("the error %j has the kind %j", (error, kind) => {
  expect(aiEditErrorKind(error)).toBe(kind);
});
