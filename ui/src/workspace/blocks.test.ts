import { newChatSession } from "../app/sessions/chatSession";
import {
  appendBlock,
  blockFromReply,
  changeBlocks,
  isDefaultBlockTitle,
  newEmptyBlock,
  removeBlock,
  sessionBlocks,
  tabCountLabel,
  updateBlock,
} from "./blocks";
import { previewPosition } from "../app/hoverPreview";

test.each([
  ["New note", true],
  ["  Saved draft ", true],
  ["New summary", true],
  ["Assistant response", true],
  ["", false],
  ["   ", false],
  ["My plan", false],
  ["new note", false],
  ["Saved notes", false],
])("isDefaultBlockTitle(%j) is %s", (title, expected) => {
  expect(isDefaultBlockTitle(title)).toBe(expected);
});

test("new blocks carry the default title of their origin and the time as id", () => {
  expect(newEmptyBlock("tasks", 1700)).toEqual({
    id: "1700",
    type: "tasks",
    title: "New tasks",
    content: "",
    createdAt: 1700,
    updatedAt: 1700,
  });
  expect(blockFromReply("draft", "**Plan**: ship _it_\n```\n**raw**\n```", 1800)).toMatchObject({
    id: "1800",
    title: "Saved draft",
    content: "Plan: ship it\n```\n**raw**\n```",
  });
});

test("block changes replace the session's list and move its time, leaving the old record alone", () => {
  const session = newChatSession({ id: "W" }, 100);
  expect(sessionBlocks(session)).toEqual([]);

  const withNote = changeBlocks(session, appendBlock(newEmptyBlock("note", 200)), 200);
  expect(withNote.updatedAt).toBe(200);
  expect(sessionBlocks(withNote).map((b) => b.id)).toEqual(["200"]);
  expect(session.workspaceBlocks).toBeUndefined();

  const two = changeBlocks(withNote, appendBlock({ ...newEmptyBlock("draft", 300), extra: "kept" }), 300);
  const edited = changeBlocks(two, updateBlock("300", "Draft", "text", 400), 400);
  expect(sessionBlocks(edited)[1]).toEqual({
    id: "300",
    type: "draft",
    title: "Draft",
    content: "text",
    createdAt: 300,
    updatedAt: 400,
    extra: "kept",
  });
  expect(sessionBlocks(edited)[0]).toBe(sessionBlocks(two)[0]);

  const removed = changeBlocks(edited, removeBlock("200"), 500);
  expect(sessionBlocks(removed).map((b) => b.id)).toEqual(["300"]);
  expect(removed.updatedAt).toBe(500);
});

test.each([
  [0, "0"],
  [999, "999"],
  [1000, "999+"],
  [123456, "999+"],
])("tab count %i reads %j", (count, label) => {
  expect(tabCountLabel(count)).toBe(label);
});

test.each([
  [{ top: 100, right: 300 }, { top: 100, left: 310 }],
  [{ top: 900, right: 300 }, { top: 780, left: 310 }],
  [{ top: 100, right: 1500 }, { top: 100, left: 1320 }],
])("the preview of an element at %o stands at %o in a 1600x1000 window", (element, expected) => {
  expect(previewPosition(element, { width: 1600, height: 1000 })).toEqual(expected);
});
