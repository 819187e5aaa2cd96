import { fireEvent, screen } from "@testing-library/react";
import { newChatSession, type ChatSession } from "../app/sessions/chatSession";
import { renderComposer, renderMessageList, type ListSetup } from "./chatViewHarness";
import { builtInPresets } from "./presets";

// jsdom has no pointer events; a mouse event with a pointer id carries what the drag reads.
class TestPointerEvent extends MouseEvent {
  pointerId: number;
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 0;
  }
}
beforeAll(() => vi.stubGlobal("PointerEvent", TestPointerEvent));
afterAll(() => vi.unstubAllGlobals());

const input = () => document.querySelector<HTMLTextAreaElement>(".chat-input")!;

test("Enter sends, Shift+Enter does not, and Enter while an input method composes does not", () => {
  const onSend = vi.fn();
  renderComposer({ onSend });
  fireEvent.change(input(), { target: { value: "hello" } });
  fireEvent.keyDown(input(), { key: "Enter", shiftKey: true });
  fireEvent.keyDown(input(), { key: "Enter", isComposing: true });
  expect(onSend).not.toHaveBeenCalled();
  fireEvent.keyDown(input(), { key: "Enter" });
  expect(onSend).toHaveBeenCalledTimes(1);
});

test.each([
  ["not-installed", "", ["x"], "Ollama not installed"],
  ["unavailable", "", ["x"], "Ollama unavailable"],
  ["starting", "qwen3:8b", ["x"], "Starting…"],
  ["ready", "qwen3:8b", [], "Message your AI…"],
  ["ready", "", [], "No model installed"],
  ["ready", "", ["x"], "Choose a model above"],
] as const)("placeholder for %s / %j / %j", (status, model, installed, text) => {
  renderComposer({ ollamaStatus: status, currentModel: model, installedModels: installed });
  expect(input().placeholder).toBe(text);
});

test("a chip puts its prompt into the input and folds the chips; Stop shows while generating", () => {
  const composer = renderComposer();
  expect((screen.getByText("Send") as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(screen.getByText("Quick prompts ▾"));
  const chip = screen.getByText("Make concise").closest(".ai-edit-chip")!;
  fireEvent.pointerDown(chip, { pointerId: 1, clientX: 10, clientY: 10 });
  fireEvent.pointerUp(chip, { pointerId: 1, clientX: 12, clientY: 11 });
  expect(input().value).toBe(builtInPresets[2].prompt);
  expect(screen.queryByText("Make concise")).toBeNull();
  expect((screen.getByText("Send") as HTMLButtonElement).disabled).toBe(false);
  composer.update({ generating: true });
  expect(screen.getByText("Stop").className).toBe("send-btn stop");
});

test("a 20 px drag to the right over no other chip moves the preset one place right", () => {
  renderComposer();
  fireEvent.click(screen.getByText("Quick prompts ▾"));
  const chip = screen.getByText("Fix formatting").closest(".ai-edit-chip")!;
  fireEvent.pointerDown(chip, { pointerId: 3, clientX: 100, clientY: 50 });
  fireEvent.pointerMove(chip, { pointerId: 3, clientX: 120, clientY: 50 });
  expect(chip.classList.contains("is-dragging")).toBe(true);
  fireEvent.pointerUp(chip, { pointerId: 3, clientX: 120, clientY: 50 });
  expect(chip.classList.contains("is-dragging")).toBe(false);
  expect(screen.getByTestId("order").textContent).toBe("seed-2,seed-1,seed-3,seed-4,seed-5,seed-6");
  expect(input().value).toBe("");
});

test("the chips fold when the composer becomes disabled", () => {
  const composer = renderComposer();
  fireEvent.click(screen.getByText("Quick prompts ▾"));
  composer.update({ composerDisabled: true });
  composer.update({});
  expect(screen.getByText("Quick prompts ▾")).toBeTruthy();
  expect(screen.queryByText("Fix formatting")).toBeNull();
});

function renderList(session: ChatSession | null, setup: Omit<ListSetup, "session"> = {}) {
  return renderMessageList({ session, ...setup });
}

test.each([
  ["not-installed", [], "", "gate"],
  ["starting", [], "", "Starting local model…"],
  ["ready", [], "", "No model installed"],
  ["ready", ["qwen3:8b"], "qwen3:8b", "Start a conversation."],
  ["ready", ["qwen3:8b"], "", "No model selected."],
] as const)("empty state for %s", (status, installed, model, text) => {
  renderList(newChatSession({ id: "s", model }), { ollamaStatus: status, installedModels: installed });
  expect(screen.getByText(text, { exact: false })).toBeTruthy();
});

test("the streaming reply has no actions; earlier replies, error replies included, keep theirs", () => {
  const save = vi.fn();
  const session = newChatSession({
    id: "s",
    model: "qwen3:8b",
    messages: [
      { role: "user", content: "one" },
      { role: "assistant", content: "**Bold** answer" },
      { role: "user", content: "two" },
      { role: "assistant", content: "Error: boom" },
      { role: "user", content: "three" },
      { role: "assistant", content: "streaming" },
    ],
  });
  renderList(session, { generating: true, onSaveToQuickPrompts: save });
  expect(screen.getByText("Bold answer")).toBeTruthy();
  const buttons = screen.getAllByTitle("Save to Quick Prompts");
  expect(buttons).toHaveLength(2);
  fireEvent.click(buttons[0]);
  expect(save).toHaveBeenCalledWith("**Bold** answer");
});

test("captions, the typing bubble, the search and queue bubbles", () => {
  const session = newChatSession({
    id: "s",
    model: "qwen3:8b",
    messages: [
      { role: "user", content: "Frage" },
      { role: "assistant", content: "" },
    ],
  });
  const captions = new Map([["s:0", { translated: "question" }]]);
  const list = renderList(session, { generating: true, translationCaptions: captions });
  expect(screen.getByText("question").tagName).toBe("EM");
  expect(document.querySelectorAll(".typing-dot")).toHaveLength(3);
  list.update({
    session: newChatSession({ id: "s", messages: [{ role: "user", content: "Frage" }] }),
    mode: "workspace",
    generating: false,
    queued: true,
    searching: true,
    translating: true,
    translationCaptions: new Map([["s:0", { failed: true }]]),
  });
  expect(screen.getByText("Translation unavailable — searched with original question.").className).toBe(
    "searched-with-caption failed",
  );
  expect(screen.getByText("Preparing translated search...")).toBeTruthy();
  expect(screen.getByText("Queued…")).toBeTruthy();
});
