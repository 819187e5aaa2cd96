import { cutTitle, newChatSession, replaceSession, type ChatSession } from "./chatSession";

describe("cutTitle", () => {
  test.each([
    ["  Plan  ", "Plan"],
    ["   ", ""],
    ["", ""],
    ["a".repeat(30), "a".repeat(23)],
    [" \t" + "b".repeat(25) + " ", "b".repeat(23)],
    // The cut counts UTF-16 code units, like the rename field's limit.
    ["é".repeat(24), "é".repeat(23)],
  ])("cutTitle(%j) keeps blanks out and stays within 23 units", (input, expected) => {
    expect(cutTitle(input)).toBe(expected);
  });
});

describe("newChatSession", () => {
  test("a blank title falls back to New chat and an over-long one is cut", () => {
    expect(newChatSession({ title: "    " }, 5).title).toBe("New chat");
    expect(newChatSession({ title: "  New workspace " }, 5).title).toBe("New workspace");
    expect(newChatSession({ title: "x".repeat(40) }, 5).title).toBe("x".repeat(23));
  });

  test("defaults keep their order and new keys go at the end", () => {
    const s = newChatSession({ model: "m", workspaceBlocks: [], files: [] }, 1700);
    expect(Object.keys(s)).toEqual([
      "id",
      "title",
      "model",
      "messages",
      "createdAt",
      "updatedAt",
      "workspaceBlocks",
      "files",
    ]);
    expect(s).toMatchObject({ id: "1700", createdAt: 1700, updatedAt: 1700, model: "m" });
  });
});

describe("replaceSession", () => {
  const a: ChatSession = { id: "a", title: "A", model: "", messages: [], createdAt: 0, updatedAt: 0 };
  const b: ChatSession = { ...a, id: "b", title: "B" };

  test("an id the list does not hold returns the very same list, so nothing is saved", () => {
    const list = [a, b];
    expect(replaceSession(list, "zz", (s) => ({ ...s, title: "changed" }))).toBe(list);
  });

  test("only the matching record is replaced; the others stay the same objects", () => {
    const list = [a, b];
    const next = replaceSession(list, "b", (s) => ({ ...s, model: "m" }));
    expect(next).not.toBe(list);
    expect(next[0]).toBe(a);
    expect(next[1]).toEqual({ ...b, model: "m" });
    expect(b.model).toBe("");
  });
});
