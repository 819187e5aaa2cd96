import { createListSerialiser } from "./listJson";

/** A small seeded generator, so a failing list can be found again from its seed. */
function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const awkwardTexts = [
  "",
  "plain",
  "quote \" backslash \\ slash /",
  "controls \u0000\u0001\u001f\b\f\n\r\t\u007f",
  "line and paragraph separators \u2028\u2029",
  "non-BMP 😀 𝄞 𠀀",
  "lone high \ud800 and lone low \udfff",
  "reversed pair \udc00\ud800",
  "accents é ñ ü and CJK 漢字",
];

const awkwardValues: unknown[] = [
  0,
  -0,
  1e21,
  1e-7,
  Number.MAX_SAFE_INTEGER,
  Number.NaN,
  Number.POSITIVE_INFINITY,
  true,
  false,
  null,
  undefined,
  [],
  {},
  [undefined, () => 1, Symbol("s")],
  { nested: { deeper: [1, "two", { three: 3 }] } },
  { "": "empty key", "\ud83d": "lone surrogate key" },
];

function randomRecord(next: () => number, index: number): Record<string, unknown> {
  const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)];
  const record: Record<string, unknown> = {
    id: String(1_700_000_000_000 + index),
    title: pick(awkwardTexts),
    messages: Array.from({ length: Math.floor(next() * 4) }, () => ({ role: pick(["user", "assistant"]), content: pick(awkwardTexts) })),
    createdAt: Math.floor(next() * 2 ** 40),
  };
  if (next() < 0.5) record.extra = pick(awkwardValues);
  if (next() < 0.3) record.skipped = undefined;
  if (next() < 0.2) record[pick(awkwardTexts)] = pick(awkwardValues);
  return record;
}

test.each([
  ["an empty list", []],
  ["records with edge values", awkwardValues.map((value, i) => ({ id: String(i), value }))],
  ["a list with a non-record", [{ id: "1" }, null, "text", 3]],
  ["a list with a hole", [{ id: "1" }, , { id: "3" }]], // eslint-disable-line no-sparse-arrays
  ["a record with its own toJSON", [{ id: "1" }, { toJSON: (key: string) => `at ${key}` }]],
  ["a record that is a date", [new Date(0)]],
])("%s serialises exactly as JSON.stringify", (_name, list) => {
  expect(createListSerialiser()(list)).toBe(JSON.stringify(list));
});

test("random lists changed record by record stay byte-identical to JSON.stringify", () => {
  for (let seed = 1; seed <= 40; seed += 1) {
    const next = random(seed);
    const serialise = createListSerialiser();
    let list = Array.from({ length: Math.floor(next() * 12) }, (_, i) => randomRecord(next, i));
    for (let step = 0; step < 25; step += 1) {
      const at = Math.floor(next() * (list.length + 1));
      const roll = next();
      if (roll < 0.5 && list.length > 0) list = list.map((r, i) => (i === at ? { ...r, title: `${String(r.title)}${step}` } : r));
      else if (roll < 0.75) list = [...list.slice(0, at), randomRecord(next, 100 + step), ...list.slice(at)];
      else list = list.filter((_, i) => i !== at);
      expect(serialise(list), `seed ${seed}, step ${step}`).toBe(JSON.stringify(list));
    }
  }
});

test("an unchanged record is serialised once across saves", () => {
  const serialise = createListSerialiser();
  const kept = { id: "1", messages: [] };
  const spy = vi.spyOn(JSON, "stringify");
  let list = [kept, { id: "2", n: 0 }];
  for (let n = 1; n <= 10; n += 1) {
    list = [kept, { id: "2", n }];
    serialise(list);
  }
  const keptCalls = spy.mock.calls.filter(([value]) => value === kept).length;
  spy.mockRestore();
  expect(keptCalls).toBe(1);
});
