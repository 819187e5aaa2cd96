// The programs the window benchmarks measure side by side: the program itself and, when bench/run
// has built it (BENCH_FLOOR_BINARY), the bare shell: one GTK window with one web view on the same
// engine, one small page on a custom scheme and a message handler with reply. The bare shell's
// figures are the floor any program on this engine stands on; each of the program's figures is
// printed beside the bare shell's from the same run, with their ratio.
import { BINARY, PROBE_BINARY } from "../tests/e2e/support/app.js";

export const PROGRAM = { label: "program", binary: BINARY, probeBinary: PROBE_BINARY, browserName: "tolvane-local" };
export const FLOOR = process.env.BENCH_FLOOR_BINARY
  ? { label: "bare shell", binary: process.env.BENCH_FLOOR_BINARY, browserName: "floor" }
  : null;

if (!PROGRAM.binary) throw new Error("TOLVANE_BINARY is not set");
if (!FLOOR) console.log("bare shell: not built (BENCH_FLOOR_BINARY unset), the program's figures stand alone");

/** "1,234 ms   bare shell 987 ms   1.25 x (goal <= 1.5 x)", or the program's figure alone. */
export function besideFloor(value, floorValue, unit, goal = "", digits = 0) {
  const format = (v) => `${v.toLocaleString("en", { minimumFractionDigits: digits, maximumFractionDigits: digits })} ${unit}`;
  if (floorValue == null) return format(value);
  const ratio = (value / floorValue).toFixed(2);
  return `${format(value)}   bare shell ${format(floorValue)}   ${ratio} x${goal ? ` (goal ${goal})` : ""}`;
}
