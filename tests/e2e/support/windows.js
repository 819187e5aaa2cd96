// Finds the program's X windows as a person picks them out: by the title on screen, among the windows
// a window manager would manage (see find_window.py). Every test that gives a window input, closes it
// or measures it finds it here.
import { execFile } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const run = promisify(execFile);
const HERE = dirname(fileURLToPath(import.meta.url));

/** The id of the shown window titled exactly `title`, or null while there is none. */
export async function shownWindow(title) {
  // The Debian interpreter, which has the python3-xlib package.
  const { stdout } = await run("/usr/bin/python3", [join(HERE, "find_window.py"), title]);
  const ids = stdout.split("\n").filter(Boolean);
  if (ids.length > 1) throw new Error(`${ids.length} shown windows are titled "${title}": ${ids.join(", ")}`);
  return ids[0] ?? null;
}
