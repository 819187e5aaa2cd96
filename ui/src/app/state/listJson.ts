/**
 * Serialises a list of immutable records to exactly the text `JSON.stringify(list)` gives, keeping
 * each record's text by its identity: a list in which one record changed costs the text of that one
 * record and a join. A record must never be changed in place once it has been serialised (the page
 * replaces records, never edits them). A list holding anything but plain records (a value that is
 * not an object, or an object with its own `toJSON`) is serialised whole.
 */
export function createListSerialiser(): (list: readonly unknown[]) => string {
  const texts = new WeakMap<object, string>();
  return (list) => {
    const parts: string[] = [];
    for (const record of list) {
      if (typeof record !== "object" || record === null || typeof (record as { toJSON?: unknown }).toJSON === "function") {
        return JSON.stringify(list);
      }
      let text = texts.get(record);
      if (text === undefined) {
        text = JSON.stringify(record);
        texts.set(record, text);
      }
      parts.push(text);
    }
    return `[${parts.join(",")}]`;
  };
}
