import {
  DEFAULT_SETTINGS,
  keepAliveFor,
  loadSettings,
  numCtxFor,
  SETTINGS_KEY,
  temperatureFor,
} from "./appSettings";

function storageWith(text: string | null): Storage {
  const storage = new Map<string, string>();
  if (text !== null) storage.set(SETTINGS_KEY, text);
  return {
    getItem: (k: string) => storage.get(k) ?? null,
    setItem: (k: string, v: string) => void storage.set(k, v),
    removeItem: (k: string) => void storage.delete(k),
    clear: () => storage.clear(),
    key: () => null,
    length: storage.size,
  };
}

describe("loadSettings", () => {
  const balanced = { ...DEFAULT_SETTINGS };
  test.each([
    ["nothing stored", null, balanced],
    ["empty text", "", balanced],
    ["text that is not JSON", "{oops", balanced],
    ["JSON null", "null", balanced],
    ["a number", "42", balanced],
    ["a list", '["larger"]', balanced],
    ["one stored key", '{"contextSize":"larger"}', { ...balanced, contextSize: "larger" }],
    [
      "an unknown value and an extra key are kept",
      '{"contextSize":"huge","extra":1}',
      { ...balanced, contextSize: "huge", extra: 1 },
    ],
    [
      "values of other kinds are kept as stored",
      '{"contextSize":7,"keepAlive":"ready","responseStyle":null}',
      { contextSize: 7, keepAlive: "ready", responseStyle: null },
    ],
  ])("%s", (_name, stored, expected) => {
    expect(loadSettings(storageWith(stored))).toEqual(expected);
  });

  test("storage that throws on read gives the defaults", () => {
    const storage = storageWith(null);
    storage.getItem = () => {
      throw new Error("denied");
    };
    expect(loadSettings(storage)).toEqual(balanced);
  });

  test("the three keys come first, then stored extras in their order", () => {
    const s = loadSettings(storageWith('{"extra":1,"responseStyle":"creative","more":2}'));
    expect(Object.keys(s)).toEqual(["contextSize", "keepAlive", "responseStyle", "extra", "more"]);
  });
});

describe("request values fall back to the middle value for anything unknown", () => {
  test.each([
    ["smaller", 2048],
    ["balanced", 4096],
    ["larger", 8192],
    ["huge", 4096],
    [undefined, 4096],
  ])("numCtxFor(%j) = %d", (value, expected) => expect(numCtxFor(value)).toBe(expected));

  test.each([
    ["save", "1m"],
    ["balanced", "5m"],
    ["ready", "30m"],
    ["forever", "5m"],
    [null, "5m"],
  ])("keepAliveFor(%j) = %j", (value, expected) => expect(keepAliveFor(value)).toBe(expected));

  test.each([
    ["focused", 0.3],
    ["balanced", 0.7],
    ["creative", 1.0],
    [3, 0.7],
  ])("temperatureFor(%j) = %d", (value, expected) => expect(temperatureFor(value)).toBe(expected));
});
