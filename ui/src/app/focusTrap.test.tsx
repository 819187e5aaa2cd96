import { act, fireEvent, screen } from "@testing-library/react";
import { setBridge, webkitBridge } from "../native/bridge";
import { FakeBridge } from "../native/fakeBridge";
import { renderShell } from "./testing/appHarness";

type Shell = ReturnType<typeof renderShell>;

/** Puts the focus on the control and presses it, as a person does with Enter. */
function press(control: HTMLElement): HTMLElement {
  act(() => control.focus());
  fireEvent.click(control);
  return control;
}

const sidebarSettings = () => document.querySelector<HTMLElement>(".settings-entry-btn")!;

/** Shows the dialog from a control under it; gives that control back. */
function fromSidebar(open: (shell: Shell) => void) {
  return (shell: Shell) => {
    act(() => sidebarSettings().focus());
    shell.set(() => open(shell));
    return sidebarSettings();
  };
}

/**
 * Every modal layer of the page: how it is opened and from where, its card, the control that has
 * the focus when it opens, whether Escape closes it, and the control that closes it.
 */
const DIALOGS = [
  {
    name: "Remove this model?",
    open: fromSidebar((shell) => shell.app.askToRemoveModel("qwen3:8b")),
    card: ".modal-card",
    first: "Cancel",
    escapeCloses: true,
    dismiss: "Cancel",
  },
  {
    name: "Open official website?",
    open: fromSidebar((shell) => shell.app.askOpenOllamaWebsite()),
    card: ".modal-card",
    first: "Cancel",
    escapeCloses: false,
    dismiss: "Cancel",
  },
  {
    name: "Clear document cache?, above the settings window",
    open: (shell: Shell) => {
      shell.set((app) => app.openSettings());
      return press(screen.getByText("Clear document cache"));
    },
    card: ".modal-card",
    first: "Cancel",
    escapeCloses: false,
    dismiss: "Cancel",
  },
  {
    name: "Settings",
    open: (shell: Shell) => {
      const opener = press(sidebarSettings());
      expect(shell.app.settingsOpen).toBe(true);
      return opener;
    },
    card: ".settings-modal",
    first: "✕",
    escapeCloses: false,
    dismiss: "✕",
  },
  {
    name: "Unsaved block edits",
    open: fromSidebar((shell) => shell.app.setPendingSessionSwitch("other")),
    card: ".modal-card",
    first: "Keep editing",
    escapeCloses: false,
    dismiss: "Keep editing",
  },
  {
    name: "Quick Prompts",
    open: fromSidebar((shell) => shell.app.setPromptsManagerOpen(true)),
    card: ".modal-card",
    first: "+ Add prompt",
    escapeCloses: false,
    dismiss: "Close",
  },
  {
    name: "New prompt",
    open: fromSidebar((shell) => shell.app.openNewPrompt("")),
    card: ".modal-card",
    first: "title field",
    escapeCloses: false,
    dismiss: "Cancel",
  },
];

const focused = () => document.activeElement as HTMLElement;
const nameOf = (element: HTMLElement) => (element.tagName === "INPUT" ? "title field" : element.textContent ?? "");

/** The topmost card: the last one drawn. */
const topCard = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)].at(-1)!;

/** What Tab can reach in the card, counted the plain way: its enabled controls. */
const controlsIn = (card: HTMLElement) => card.querySelectorAll("button:not(:disabled), input, textarea").length;

const TAB = { key: "Tab" };
/** Shift+Tab as browsers report it, and as WebKitGTK does: its key (ISO_Left_Tab) is not named. */
const SHIFT_TABS = [
  { key: "Tab", shiftKey: true },
  { key: "Unidentified", code: "Tab", shiftKey: true },
];

/** The elements that have the focus after each of `count` presses of the key. */
function walk(count: number, key: KeyboardEventInit): HTMLElement[] {
  return Array.from({ length: count }, () => {
    fireEvent.keyDown(focused(), key);
    return focused();
  });
}

beforeEach(() => setBridge(new FakeBridge().on("list_models", () => [])));
afterEach(() => {
  setBridge(webkitBridge);
  localStorage.clear();
});

describe.each(DIALOGS)("$name", ({ open, card: cardSelector, first, escapeCloses, dismiss }) => {
  test("takes the focus, keeps Tab and Shift+Tab going round its own controls, and gives the focus back", () => {
    const shell = renderShell();
    const opener = open(shell);
    const card = topCard(cardSelector);
    expect(nameOf(focused())).toBe(first);

    const controls = controlsIn(card);
    const forward = walk(controls * 2, TAB);
    expect(forward.every((element) => card.contains(element))).toBe(true);
    // Each control once, then round again in the same order.
    expect(new Set(forward).size).toBe(controls);
    expect(forward.slice(controls)).toEqual(forward.slice(0, controls));
    // Back from where it started, the same round the other way.
    for (const shiftTab of SHIFT_TABS) {
      expect(walk(controls, shiftTab)).toEqual([...forward.slice(0, controls - 1).reverse(), forward[controls - 1]]);
    }

    fireEvent.click(within(card, dismiss));
    expect(card.isConnected).toBe(false);
    expect(focused()).toBe(opener);
  });

  test("no key and no focus reaches the page under it", () => {
    const shell = renderShell();
    open(shell);
    const card = topCard(cardSelector);
    const under = vi.fn();
    window.addEventListener("keydown", under);
    try {
      // A view under the dialog that takes the focus loses it to the dialog at once.
      act(() => document.querySelector<HTMLElement>(".new-chat-btn")!.focus());
      expect(card.contains(focused())).toBe(true);
      for (const key of [TAB, ...SHIFT_TABS, { key: "Escape" }]) fireEvent.keyDown(focused(), key);
      expect(under).not.toHaveBeenCalled();
      expect(card.isConnected).toBe(!escapeCloses);
    } finally {
      window.removeEventListener("keydown", under);
    }
  });
});

function within(card: HTMLElement, text: string): HTMLElement {
  const control = [...card.querySelectorAll<HTMLElement>("button")].find((button) => button.textContent === text);
  if (!control) throw new Error(`no "${text}" in the dialog`);
  return control;
}

test("a dialog above another holds the keys alone, and closing it gives the focus back into the one under it", () => {
  const shell = renderShell();
  shell.set((app) => app.openSettings());
  const settings = document.querySelector<HTMLElement>(".settings-modal")!;
  press(screen.getByText("Clear document cache"));
  const question = topCard(".modal-card");
  expect(walk(4, TAB).every((element) => question.contains(element))).toBe(true);
  // The question's button that had the focus goes with it; the focus returns to the button that asked.
  fireEvent.click(within(question, "Cancel"));
  expect(nameOf(focused())).toBe("Clear document cache");
  expect(settings.contains(focused())).toBe(true);
  // The settings window has the keys again.
  const back = walk(1, SHIFT_TABS[1])[0];
  expect(settings.contains(back)).toBe(true);
  expect(shell.app.settingsOpen).toBe(true);
});
