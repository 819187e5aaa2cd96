import { answerLanguageInstruction, isThinkCapable, isTranslateAvailable, isUsableTranslation } from "./prompts";

const base =
  "Determine the answer language from the current final [User request] only. Do not continue the language of previous turns. If the current user request is English, answer in English. Otherwise answer in the language of the current user request.";
const notEnglish = " Do not answer in English just because the file context or search query is English.";

test.each([
  ["Wie geht es dir?", base],
  ["what is this?", `Answer in English. ${base}`],
  ["Can you help", `Answer in English. ${base}`],
  ["Summarize", base],
  ["Hello there", base],
  ["Explain", base],
  ["the contract and the invoice", `Answer in English. ${base}`],
  ["   ", base],
  ["Ist das café über alles", base],
  ["Was ist das", `Answer in English. ${base}`],
  ["what is Ω", base],
  ["Summarize this Привет", `Answer in the same Cyrillic-script language as the original question. ${base}${notEnglish}`],
  ["مرحبا", `Answer in the same Arabic-script language as the original question. ${base}${notEnglish}`],
  ["שלום", `Answer in the same Hebrew-script language as the original question. ${base}${notEnglish}`],
  ["日本語のテキスト", `Answer in Japanese. ${base}${notEnglish}`],
  ["안녕하세요", `Answer in Korean. ${base}${notEnglish}`],
  ["中文问题", `Answer in Chinese. ${base}${notEnglish}`],
])("answerLanguageInstruction(%j)", (question, expected) => {
  expect(answerLanguageInstruction(question)).toBe(expected);
});

test.each([
  ["What does the contract say about payment terms?", true],
  ["", false],
  ["   \n  ", false],
  ["x".repeat(500), true],
  ["x".repeat(501), false],
  ["Surely the contract ends in May", false],
  ["Translation: payment terms", false],
  ["translated query - payment terms", false],
  ["English : payment", false],
  ["Here's the translation", false],
  ["The English translation is payment terms", false],
  ["I'm sorry, I cannot", false],
  ["Im sorry", false],
  ["I cant do that", false],
  ["As an AI model", false],
  ["Привет мир", false],
  ["The alpha α particle decay rate", true],
  ["The document discusses payment", false],
  ["paper says hello", false],
  ["The documents about payment", true],
  ["The document mentionsx", true],
  ["payment   terms\n of   the contract", true],
])("isUsableTranslation(%j) = %s", (text, usable) => {
  expect(isUsableTranslation(text)).toBe(usable);
});

test.each([
  ["qwen3-coder:30b", true],
  ["my-qwen3-finetune", true],
  ["QwQ:32b", true],
  ["deepseek-r1:14b", true],
  ["gemma4:e4b", false],
  ["mistral-nemo:12b", false],
  ["llama3:8b", false],
])("isThinkCapable(%s) = %s", (model, capable) => {
  expect(isThinkCapable(model)).toBe(capable);
});

test.each([
  ["qwen3:8b", true],
  ["mistral-nemo:12b", true],
  ["gpt-oss:20b", true],
  ["qwen3:8b-q4", false],
  ["gemma4:e4b", false],
  ["", false],
])("isTranslateAvailable(%s) = %s", (model, available) => {
  expect(isTranslateAvailable(model)).toBe(available);
});
