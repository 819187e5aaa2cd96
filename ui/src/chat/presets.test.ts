import { builtInPresets, mergePresetsWithSeeds, movePreset, withNewPreset, withoutPreset, type AiEditPreset } from "./presets";

const user: AiEditPreset = { id: "1700000000000", title: "Tighten", prompt: "Tighten it.", createdAt: 1700000000000 };

test("a stored list keeps its order, gets the built-in texts back and the missing built-ins appended", () => {
  const stored = [{ ...builtInPresets[2], title: "Edited", prompt: "changed", extra: 1 }, user, builtInPresets[0]];
  const merged = mergePresetsWithSeeds(stored);
  expect(merged.map((p) => p.id)).toEqual(["seed-3", "1700000000000", "seed-1", "seed-2", "seed-4", "seed-5", "seed-6"]);
  expect(merged[0]).toEqual({ ...builtInPresets[2], extra: 1 });
  expect(merged[1]).toBe(user);
});

test("a stored empty list gives the six built-ins in order", () => {
  expect(mergePresetsWithSeeds([]).map((p) => p.title)).toEqual([
    "Fix formatting",
    "Improve clarity",
    "Make concise",
    "Strengthen structure",
    "Turn into brief",
    "Final export check",
  ]);
});

test("a new prompt goes first with trimmed fields; a blank title or prompt adds nothing", () => {
  expect(withNewPreset([user], "  New  ", " Do it. ", 5)).toEqual([
    { id: "5", title: "New", prompt: "Do it.", createdAt: 5 },
    user,
  ]);
  expect(withNewPreset([user], "   ", "Do it.")).toBeNull();
  expect(withNewPreset([user], "New", " \n ")).toBeNull();
});

test("built-in presets cannot be deleted; user prompts can", () => {
  const list = [...builtInPresets, user];
  expect(withoutPreset(list, "seed-2")).toHaveLength(7);
  expect(withoutPreset(list, user.id)).toHaveLength(6);
});

test("moving a preset takes it out and inserts it at the target", () => {
  expect(movePreset(["a", "b", "c", "d"], 0, 2)).toEqual(["b", "c", "a", "d"]);
  expect(movePreset(["a", "b", "c", "d"], 3, 0)).toEqual(["d", "a", "b", "c"]);
  expect(movePreset(["a", "b"], 1, 5)).toEqual(["a", "b"]);
});
