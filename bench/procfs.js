// What the window benchmarks read from /proc: a process's children, its start time and the memory of
// a process tree, and the medians they print.
import { readFileSync, readdirSync } from "node:fs";

const CLOCK_TICKS_PER_SECOND = 100;

function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  // Fields from the third on, after the parenthesised command name.
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

export function commandName(pid) {
  return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
}

export function children(pid) {
  const result = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (Number(statFields(entry)[1]) === pid) result.push(Number(entry));
    } catch {
      // The process ended while we looked.
    }
  }
  return result;
}

// Wall-clock time (ms since the epoch) at which a process started, to within a clock tick.
export function processStartEpochMs(pid) {
  const startTicks = Number(statFields(pid)[19]);
  const uptimeSeconds = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  return Date.now() - (uptimeSeconds - startTicks / CLOCK_TICKS_PER_SECOND) * 1000;
}

function memoryKiB(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0);
  return { pid, name: commandName(pid), rss: field("Rss"), pss: field("Pss") };
}

// The memory of a process and all its descendants; a short-lived helper that ends meanwhile is left out.
export function treeMemory(root) {
  const tree = [root];
  for (let i = 0; i < tree.length; i++) tree.push(...children(tree[i]));
  return tree.flatMap((pid) => {
    try {
      return [memoryKiB(pid)];
    } catch {
      return [];
    }
  });
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
