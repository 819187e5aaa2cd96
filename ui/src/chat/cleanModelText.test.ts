import { stripEmphasis, stripLeadingPreamble, stripMarkdown, stripTrailingChatter } from "./cleanModelText";

const aiEditCleanUp = (reply: string) => stripTrailingChatter(stripLeadingPreamble(stripEmphasis(reply)));

test.each([
  ["**bold** and *it*", "bold and it"],
  ["2 * 3 * 4", "2 * 3 * 4"],
  ["a*b*c", "abc"],
  ["snake_case_word", "snakecaseword"],
  ["__init__", "init"],
  ["***all*** and ___three___", "all and three"],
  ["* bullet item\n* another", "* bullet item\n* another"],
  ["**not\nacross** lines", "**not\nacross** lines"],
  ["```\n**kept** __init__\n```\nout **side**", "```\n**kept** __init__\n```\nout side"],
  ["``` unclosed **x**", "``` unclosed x"],
])("stripEmphasis(%j)", (input, expected) => {
  expect(stripEmphasis(input)).toBe(expected);
});

test.each([
  ["", ""],
  ["# Title\n> quoted\n   ## Sub\nuse `code` here", "Title\nquoted\nSub\nuse code here"],
  ["    # four spaces stay", "    # four spaces stay"],
  ["```\n# head\n`code` *x*\n```", "```\n# head\n`code` *x*\n```"],
  ["* bullet", "* bullet"],
  ["**Bold** heading\n#nospace", "Bold heading\n#nospace"],
])("stripMarkdown(%j)", (input, expected) => {
  expect(stripMarkdown(input)).toBe(expected);
});

test.each([
  ["Here is the revised document:\n\nBody text.\nLet me know if you need more changes.", "\nBody text."],
  ["Revised text:\n\n\n", ""],
  ["Here is the edited draft\nEdited version.\nBody", "Body"],
  // Text after the announcement makes the line part of the answer. No announcement pattern matches
  // a line longer than 80 characters, so this is the pattern's doing, not the length limit's.
  ["Here is the revised document: " + "x".repeat(60) + "\nBody", "Here is the revised document: " + "x".repeat(60) + "\nBody"],
  ["Here is the revised document: and more\nBody", "Here is the revised document: and more\nBody"],
  ["Body line one.\nBody line two. The document is now ready for export.", "Body line one.\nBody line two."],
  ["Keep.\nDone.\nTask complete.\nAll done!\nHope this helps", "Keep."],
  ["Keep.\nFifth stays. Done.\nDone.\nTask complete.\nAll done!\nHope this helps", "Keep.\nFifth stays. Done."],
  ["Body.\n\nI have revised the text for clarity.\n\n", "Body."],
  ["Summary of the deal. It has been polished for review.", "Summary of the deal."],
])("AI-edit clean-up of %j", (reply, expected) => {
  expect(aiEditCleanUp(reply)).toBe(expected);
});
