// Real X input into the program's window, as a person gives it: pointer, wheel and keys through
// xdotool. The web view fills the window, so page coordinates are window coordinates.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { shownWindow } from "./windows.js";

const run = promisify(execFile);

/** The program's shown X window, focused so that keys reach it. */
export async function programWindow(title = "Tolvane Local") {
  const id = await shownWindow(title);
  if (!id) throw new Error(`no "${title}" window`);
  await run("xdotool", ["windowfocus", "--sync", id]);
  return id;
}

/** A point inside the element: `fx` and `fy` are fractions of its width and height. */
export async function pointIn(browser, selector, fx = 0.5, fy = 0.5) {
  const point = await browser.execute(
    (selector, fx, fy) => {
      const box = document.querySelector(selector)?.getBoundingClientRect();
      return box ? { x: Math.round(box.left + box.width * fx), y: Math.round(box.top + box.height * fy) } : null;
    },
    selector,
    fx,
    fy,
  );
  if (!point) throw new Error(`no element ${selector}`);
  return point;
}

/** Moves the pointer there and presses the buttons in turn: 1 a click, 4 a wheel notch up, 5 down. */
export async function pointerButtons(window, { x, y }, ...buttons) {
  await run("xdotool", ["mousemove", "--window", window, String(x), String(y), ...buttons.flatMap((b) => ["click", String(b)])]);
}

/** Presses keys by their X names ("Prior", "Up", "Escape", "Return") into the focused window. */
export async function pressKeys(...keys) {
  await run("xdotool", ["key", "--clearmodifiers", ...keys]);
}

/**
 * Gives a chain of xdotool commands ("key", "click", ...) in one run: X queues all of them at once,
 * in order, however long the page takes to handle the first.
 */
export async function inputChain(...commands) {
  await run("xdotool", commands);
}
