import { chatErrorMessage, errorMessageFromText } from "./errors";

const generic = "Something went wrong running this model. Please try again in a moment.";

test("errorMessageFromText reads the first marker's kind and falls back to the generic text", () => {
  expect(errorMessageFromText("boom Tolvane_ERR:timeout then Tolvane_ERR:network")).toBe(chatErrorMessage("timeout"));
  expect(errorMessageFromText("Tolvane_ERR:memory_fit")).toBe(chatErrorMessage("memory_fit"));
  expect(errorMessageFromText("Tolvane_ERR:")).toBe(generic);
  expect(errorMessageFromText(undefined)).toBe(generic);
  expect(errorMessageFromText("Tolvane_ERR:http")).toBe(generic);
});
