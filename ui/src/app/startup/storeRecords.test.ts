import { readDocumentsStore, readPresets, readSessions } from "./storeRecords";

const message = { role: "user", content: "Hi" };
const chat = { id: "1", title: "Chat", model: "m", messages: [message], createdAt: 1, updatedAt: 1 };
const block = { id: "b", type: "note", title: "Saved note", content: "c", createdAt: 1, updatedAt: 1 };
const file = { id: "f", name: "a.pdf", path: "/home/u/a.pdf", type: "pdf", importedAt: 1 };
const workspace = { ...chat, workspaceBlocks: [block], files: [file] };
const item = { id: "i", sourceChatId: "1", sourceType: "note", title: "T", content: "c", createdAt: 1 };
const section = { id: "s", title: "", content: "c" };
const document = { id: "d", title: "Doc", sections: [section], body: "c", createdAt: 1, updatedAt: 1 };
const preset = { id: "p", title: "Shorten", prompt: "Make it short", createdAt: 1 };

const quickList = (record: object) => JSON.stringify([chat, record]);
const workspaceList = (record: object) => JSON.stringify([workspace, record]);
const documentsWith = (change: object) => JSON.stringify({ collectedItems: [item], documents: [document], ...change });
const presetList = (record: object) => JSON.stringify([preset, record]);

const read = {
  quick: (text: string) => readSessions(text, false),
  workspace: (text: string) => readSessions(text, true),
  documents: readDocumentsStore,
  presets: readPresets,
};

describe("a record with a field of a type the views cannot use fails the load of its store", () => {
  test.each([
    ["quick", "a quick chat whose messages hold null", quickList({ ...chat, messages: [null] })],
    ["quick", "a message whose content is a number", quickList({ ...chat, messages: [{ role: "user", content: 5 }] })],
    ["quick", "a message without a role", quickList({ ...chat, messages: [{ content: "x" }] })],
    ["quick", "messages that are no list", quickList({ ...chat, messages: "abc" })],
    ["quick", "a title that is a number", quickList({ ...chat, title: 5 })],
    ["quick", "an id that is a number", quickList({ ...chat, id: 1 })],
    ["quick", "a model that is a list", quickList({ ...chat, model: [] })],
    ["quick", "a thinking switch that is text", quickList({ ...chat, thinkEnabled: "yes" })],
    ["quick", "a record that is null", quickList(null as unknown as object)],
    ["workspace", "a workspace whose blocks hold null", workspaceList({ ...workspace, workspaceBlocks: [null] })],
    ["workspace", "blocks that are no list", workspaceList({ ...workspace, workspaceBlocks: "abc" })],
    ["workspace", "a block whose title is missing", workspaceList({ ...workspace, workspaceBlocks: [{ ...block, title: undefined }] })],
    ["workspace", "a block whose content is a number", workspaceList({ ...workspace, workspaceBlocks: [{ ...block, content: 5 }] })],
    ["workspace", "a block whose type is a number", workspaceList({ ...workspace, workspaceBlocks: [{ ...block, type: 1 }] })],
    ["workspace", "a file whose name is a number", workspaceList({ ...workspace, files: [{ ...file, name: 5 }] })],
    ["workspace", "a file whose type is an object", workspaceList({ ...workspace, files: [{ ...file, type: {} }] })],
    ["workspace", "a message of a workspace that is null", workspaceList({ ...workspace, messages: [message, null] })],
    ["documents", "a collected item whose title is a number", documentsWith({ collectedItems: [{ ...item, title: 5 }] })],
    ["documents", "a collected item whose content is an object", documentsWith({ collectedItems: [{ ...item, content: {} }] })],
    ["documents", "a collected item archived as text", documentsWith({ collectedItems: [{ ...item, archived: "yes" }] })],
    ["documents", "a collected item whose source type is an object", documentsWith({ collectedItems: [{ ...item, sourceType: {} }] })],
    ["documents", "a collected item that is null", documentsWith({ collectedItems: [item, null] })],
    ["documents", "a document whose sections are text", documentsWith({ documents: [{ ...document, sections: "abc" }] })],
    ["documents", "a document whose sections hold null", documentsWith({ documents: [{ ...document, sections: [null] }] })],
    ["documents", "a section whose title is a number", documentsWith({ documents: [{ ...document, sections: [{ ...section, title: 5 }] }] })],
    ["documents", "a document whose body is a number", documentsWith({ documents: [{ ...document, body: 5 }] })],
    ["documents", "a document whose kind is a number", documentsWith({ documents: [{ ...document, docKind: 1 }] })],
    ["documents", "a document whose title is a number", documentsWith({ documents: [{ ...document, title: 5 }] })],
    ["documents", "documents that are text", documentsWith({ documents: "abc" })],
    ["presets", "a preset whose prompt is a number", presetList({ ...preset, prompt: 5 })],
    ["presets", "a preset without a prompt", presetList({ ...preset, prompt: undefined })],
    ["presets", "a preset whose title is an object", presetList({ ...preset, title: {} })],
  ] as const)("%s: %s", (store, _name, text) => {
    expect(() => read[store](text)).toThrow();
  });
});

describe("records the views can use load as stored", () => {
  test("a quick chat's model is filled in, its unknown keys and key order kept", () => {
    const stored = { id: "1", title: "T", messages: [{ role: "assistant", content: "", thinking: 3 }], pinned: { a: 1 } };
    const [session] = read.quick(JSON.stringify([stored, { ...stored, model: null }]));
    expect(Object.keys(session)).toEqual(["id", "title", "messages", "pinned", "model"]);
    expect(session).toEqual({ ...stored, model: "" });
  });

  test("a workspace without blocks or files, or with them null, gets empty lists; an empty workspace is fine", () => {
    const sessions = read.workspace(
      JSON.stringify([chat, { ...chat, id: "2", workspaceBlocks: null, files: null }, workspace, { ...chat, messages: [] }]),
    );
    expect(sessions.map((s) => [s.workspaceBlocks, s.files])).toEqual([
      [[], []],
      [[], []],
      [[block], [file]],
      [[], []],
    ]);
    expect(sessions[2]).toEqual(workspace);
  });

  test("a workspace's file entries that the files section passes over load as they are", () => {
    const files = [null, 3, { id: "f" }, { path: "/a" }];
    expect(read.workspace(JSON.stringify([{ ...workspace, files }]))[0].files).toEqual(files);
  });

  test("collected items and documents may leave out what the views do without", () => {
    const bare = {
      collectedItems: [{ id: "i", archived: true }, { id: "j", sourceType: "assistant-message", title: null }],
      documents: [{ id: "d" }, { id: "e", title: "Doc", sections: [{ id: "s" }] }],
    };
    expect(read.documents(JSON.stringify(bare))).toEqual(bare);
    expect(read.documents(documentsWith({ extra: 1 }))).toEqual({ collectedItems: [item], documents: [document] });
    expect(read.documents("{}")).toEqual({ collectedItems: [], documents: [] });
  });

  test("presets load whole, an empty list as none", () => {
    expect(read.presets(JSON.stringify([preset]))).toEqual([preset]);
    expect(read.presets("[]")).toBeNull();
  });
});
