import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { NewPromptModal } from "./NewPromptModal";
import { PromptsManager } from "./PromptsManager";
import { usePresetChipDrag } from "./presetChipDrag";
import { builtInPresets, movePreset, withNewPreset, withoutPreset, type AiEditPreset } from "./presets";
import type { PromptPreview } from "./chatSlice";

function Windows({ initial }: { initial: AiEditPreset[] }) {
  const [presets, setPresets] = useState(initial);
  const [formOpen, setFormOpen] = useState(false);
  const [title, setTitle] = useState("");
  const [prompt, setPrompt] = useState("");
  const [preview, setPreview] = useState<PromptPreview | null>(null);
  const { chipHandlers, isDragging } = usePresetChipDrag((from, to) => setPresets((list) => movePreset(list, from, to)));
  const save = () => {
    const next = withNewPreset(presets, title, prompt, 42);
    if (!next) return;
    setPresets(next);
    setFormOpen(false);
  };
  return formOpen ? (
    <NewPromptModal title={title} setTitle={setTitle} prompt={prompt} setPrompt={setPrompt} save={save} close={() => setFormOpen(false)} />
  ) : (
    <PromptsManager
      presets={presets}
      chipHandlers={chipHandlers}
      isDragging={isDragging}
      deletePreset={(id) => setPresets((list) => withoutPreset(list, id))}
      openNewPrompt={() => setFormOpen(true)}
      close={() => undefined}
      promptPreview={preview}
      setPromptPreview={setPreview}
    />
  );
}

const users = (n: number): AiEditPreset[] =>
  Array.from({ length: n }, (_, i) => ({ id: String(100 + i), title: `User ${i}`, prompt: `Prompt ${i}`, createdAt: 100 + i }));

test("built-ins show Default and no delete; a user prompt can be removed", () => {
  render(<Windows initial={[...users(1), ...builtInPresets]} />);
  expect(screen.getAllByText("Default")).toHaveLength(6);
  const removes = screen.getAllByTitle("Remove");
  expect(removes).toHaveLength(1);
  fireEvent.click(removes[0]);
  expect(screen.queryByText("User 0")).toBeNull();
});

test("a new prompt added first pushes the tenth preset into the library group", () => {
  render(<Windows initial={[...users(4), ...builtInPresets]} />);
  expect(screen.queryByText("Library only")).toBeNull();
  fireEvent.click(screen.getByText("+ Add prompt"));
  const saveButton = screen.getByText("Save Prompt") as HTMLButtonElement;
  fireEvent.change(screen.getByPlaceholderText("Short title (e.g. Tighten this section)"), { target: { value: "   " } });
  fireEvent.change(screen.getByPlaceholderText("Full prompt text…"), { target: { value: "Shorten it." } });
  expect(saveButton.disabled).toBe(true);
  fireEvent.change(screen.getByPlaceholderText("Short title (e.g. Tighten this section)"), { target: { value: "Shorten" } });
  expect(saveButton.disabled).toBe(false);
  fireEvent.click(saveButton);
  expect(screen.getByText("Library only")).toBeTruthy();
  const libraryChips = screen.getByText("Library only").parentElement!.querySelectorAll(".ai-edit-chip");
  expect([...libraryChips].map((chip) => chip.textContent)).toEqual(["Final export checkDefault"]);
});

test("an empty list explains how to add a prompt", () => {
  render(<Windows initial={[]} />);
  expect(screen.getByText('No saved prompts yet. Use "+ Add prompt" to create one.')).toBeTruthy();
});

test("hovering a chip shows its full prompt after half a second; leaving hides it shortly after", () => {
  vi.useFakeTimers();
  try {
    render(<Windows initial={[...builtInPresets]} />);
    const chip = screen.getByText("Make concise").closest(".ai-edit-chip")!;
    fireEvent.mouseEnter(chip);
    act(() => vi.advanceTimersByTime(499));
    expect(document.querySelector(".pm-prompt-preview")).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(document.querySelector(".pm-prompt-preview")!.textContent).toBe(builtInPresets[2].prompt);
    fireEvent.mouseLeave(chip);
    fireEvent.mouseEnter(document.querySelector(".pm-prompt-preview")!);
    act(() => vi.advanceTimersByTime(200));
    expect(document.querySelector(".pm-prompt-preview")).not.toBeNull();
    fireEvent.mouseLeave(document.querySelector(".pm-prompt-preview")!);
    expect(document.querySelector(".pm-prompt-preview")).toBeNull();
  } finally {
    vi.useRealTimers();
  }
});
