// Answers the program's native file dialogs as a person does: with keystrokes into the real GTK
// dialog, through xdotool.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { shownWindow } from "./windows.js";

const run = promisify(execFile);

async function visibleWindow(title, limitMs) {
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    const id = await shownWindow(title);
    if (id) return id;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no "${title}" dialog appeared`);
}

/**
 * Waits for the save dialog of that title, gives it the keyboard, and types `name` over the
 * proposed file name (a full path chooses another folder) before pressing Enter; without a name
 * it accepts the proposal. Resolves when the dialog has gone.
 */
export async function answerSaveDialog(title, name = null) {
  const id = await visibleWindow(title, 15_000);
  // Give the dialog a moment to put the focus into its name field.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await run("xdotool", ["windowfocus", "--sync", id]);
  if (name !== null) {
    await run("xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
    await run("xdotool", ["type", "--delay", "20", "--clearmodifiers", name]);
  }
  await run("xdotool", ["key", "--clearmodifiers", "Return"]);
  await dialogGone(title);
}

/**
 * Waits for the open dialog and types the full path of the file to open, then presses Enter.
 * Resolves when the dialog has gone. A dialog opened before may show its location field with the
 * focus in it, or the file list: Ctrl+A selects what the field holds, so the path replaces it, and
 * in the list the path's first "/" opens the field. When the field's completion list is showing,
 * the first Enter only closes it, so Enter is pressed again while the dialog stays.
 */
export async function answerOpenDialog(path, title = "Open File") {
  const id = await visibleWindow(title, 15_000);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await run("xdotool", ["windowfocus", "--sync", id]);
  await run("xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
  // The field completes names as the folders it reads arrive; typing on while a large folder (the
  // temporary folder) is still being read can interleave its completion with the typed text, so
  // each folder is given a moment once its name is complete.
  for (const part of path.match(/[^/]*\/|[^/]+$/g)) {
    await run("xdotool", ["type", "--delay", "20", "--clearmodifiers", part]);
    await new Promise((resolve) => setTimeout(resolve, 400));
  }
  for (let attempt = 1; ; attempt += 1) {
    await new Promise((resolve) => setTimeout(resolve, 500));
    await run("xdotool", ["key", "--clearmodifiers", "Return"]);
    try {
      await dialogGone(title, attempt < 3 ? 3_000 : 10_000);
      return;
    } catch (error) {
      if (attempt === 3) throw new Error(`${error.message} after typing ${path}`);
    }
  }
}

async function dialogGone(title, limitMs = 10_000) {
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    if ((await shownWindow(title)) === null) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`the "${title}" dialog stayed open`);
}
