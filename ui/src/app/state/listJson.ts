/**
 * Serialises a list of immutable records to exactly the text `JSON.stringify(list)` gives, keeping
 * each record's text by its identity: a list in which one record changed costs the text of that one
 * record and a join. A record's `messages` list is serialised the same way, so a session that grew by
 * one message costs the text of that message and of the session's other fields. A record must never
 * be changed in place once it has been serialised (the page replaces records, never edits them). A
 * list holding anything but plain records (a value that is not an object, or an object with its own
 * `toJSON`) is serialised whole.
 */
export function createListSerialiser(): (list: readonly unknown[]) => string {
  const texts = new WeakMap<object, string>();
  // Stands for the messages in a record's text until their own text takes its place.
  const marker = `messages-${Math.random().toString(36).slice(2)}${Math.random().toString(36).slice(2)}`;
  const markerText = JSON.stringify(marker);

  const isPlainRecord = (value: unknown): value is object =>
    typeof value === "object" && value !== null && typeof (value as { toJSON?: unknown }).toJSON !== "function";

  const cached = (record: object, serialise: (record: object) => string): string => {
    let text = texts.get(record);
    if (text === undefined) {
      text = serialise(record);
      texts.set(record, text);
    }
    return text;
  };

  const serialiseList = (list: readonly unknown[], serialiseRecord: (record: object) => string): string | undefined => {
    const parts: string[] = [];
    for (const record of list) {
      if (!isPlainRecord(record)) return undefined;
      parts.push(cached(record, serialiseRecord));
    }
    return `[${parts.join(",")}]`;
  };

  const serialiseRecord = (record: object): string => {
    const messages = (record as { messages?: unknown }).messages;
    // Only an own enumerable list keeps its place among the record's keys when it is replaced.
    if (!Object.prototype.propertyIsEnumerable.call(record, "messages") || !Array.isArray(messages) || !isPlainRecord(messages)) {
      return JSON.stringify(record);
    }
    const messagesText = serialiseList(messages, (message) => JSON.stringify(message));
    const text = JSON.stringify({ ...record, messages: marker });
    const at = text.indexOf(markerText);
    if (messagesText === undefined || at < 0 || text.indexOf(markerText, at + 1) >= 0) return JSON.stringify(record);
    return text.slice(0, at) + messagesText + text.slice(at + markerText.length);
  };

  return (list) => serialiseList(list, serialiseRecord) ?? JSON.stringify(list);
}
