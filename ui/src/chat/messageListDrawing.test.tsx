// How the message list puts text on screen and follows a streamed answer.
import { act, fireEvent, screen } from "@testing-library/react";
import { newChatSession, type ChatMsg } from "../app/sessions/chatSession";
import { renderMessageList, type ListSetup } from "./chatViewHarness";
import { TEXT_BLOCK_LENGTH, writeText } from "./MessageBubble";
import { MESSAGES_PER_GROUP } from "./MessageGroup";

test.each([
  ["growing text is appended to the same node", "Hello", "Hello, world", true],
  ["the same text leaves the node as it is", "Hello", "Hello", true],
  ["a surrogate pair completed by the next delta", "Smile \uD83D", "Smile \uD83D\uDE00!", true],
  ["text that changed before its end is replaced", "**Bold", "Bold text", false],
  ["shorter text is replaced", "Hello", "Hell", false],
  ["empty text", "Hello", "", false],
])("%s", (_case, shown, next, sameNode) => {
  const element = document.createElement("div");
  writeText(element, shown);
  const node = element.firstChild;
  writeText(element, next);
  expect(element.textContent).toBe(next);
  expect(element.childNodes.length).toBeLessThanOrEqual(1);
  expect(element.firstChild === node).toBe(sameNode);
});

test("text put in by another hand (no single text node) is replaced whole", () => {
  const element = document.createElement("div");
  element.append("Hel", document.createElement("b"));
  writeText(element, "Hello");
  expect(element.innerHTML).toBe("Hello");
});

describe("a long answer streamed in pieces", () => {
  const L = TEXT_BLOCK_LENGTH;
  const lines = Array.from({ length: 400 }, (_, n) => `line ${n} ${"word ".repeat(n % 40)}\n`).join("");
  test.each([
    ["of ordinary lines ends its blocks after line breaks", lines.repeat(Math.ceil((5 * L) / lines.length)), "line"],
    ["of one unbroken word cuts it at twice the block length", "x".repeat(5 * L), "hard"],
    ["never cuts a surrogate pair", "a" + "\uD83D\uDE00".repeat(3 * L), "pair"],
  ])("%s, and appending leaves the earlier blocks as they are", (_case, answer, cut) => {
    const element = document.createElement("div");
    let written = 0;
    for (let step = 997; written < answer.length; step += 1013) {
      written = Math.min(answer.length, written + step);
      const done = [...element.childNodes].slice(0, -1);
      writeText(element, answer.slice(0, written));
      // Only the last block takes new text: the ones before stay the same nodes.
      expect([...element.childNodes].slice(0, done.length)).toEqual(done);
    }
    expect(element.textContent).toBe(answer);
    const blocks = [...element.childNodes].map((node) => node.textContent ?? "");
    expect(blocks.length).toBeGreaterThan(2);
    for (const block of blocks.slice(0, -1)) {
      expect(block.length).toBeLessThanOrEqual(2 * L);
      if (cut === "line") expect(block.endsWith("\n")).toBe(true);
      if (cut === "hard") expect(block.length).toBe(2 * L);
      if (cut === "pair") expect(/^[\uDC00-\uDFFF]/.test(blocks[blocks.indexOf(block) + 1])).toBe(false);
    }
  });
});

function listProps(messages: ChatMsg[], overrides: Omit<ListSetup, "session">): ListSetup {
  return { session: newChatSession({ id: "s", model: "qwen3:8b", messages }), ...overrides };
}

test("a long history is drawn in order across groups, with actions under every finished reply but the streaming one", () => {
  const count = 2 * MESSAGES_PER_GROUP + 52;
  const messages = Array.from({ length: count }, (_, i) => ({
    role: i % 2 === 0 ? "user" : "assistant",
    content: `m${i}`,
  }));
  const captions = new Map([[`s:${2 * MESSAGES_PER_GROUP}`, { translated: "caption of a later group" }]]);
  renderMessageList(listProps(messages, { generating: true, translationCaptions: captions }));
  const bubbles = [...document.querySelectorAll(".message-row .message-bubble")];
  expect(bubbles.map((bubble) => bubble.textContent)).toEqual(messages.map((message) => message.content));
  expect(document.querySelectorAll(".message-group")).toHaveLength(3);
  expect(screen.getByText("caption of a later group").tagName).toBe("EM");
  // Every assistant message is a finished reply but the last one, which is streaming.
  expect(screen.getAllByTitle("Save to Quick Prompts")).toHaveLength(count / 2 - 1);
});

describe("following a streamed answer", () => {
  const messages = (answer: string) => [
    { role: "user", content: "Question" },
    { role: "assistant", content: answer },
  ];

  /** A list whose area is `height` px high and whose content is as high as the test says. */
  function streamingList() {
    const list = renderMessageList(listProps(messages(""), { generating: true }));
    const area = list.area;
    let contentHeight = 1_000;
    Object.defineProperty(area, "scrollHeight", { get: () => contentHeight });
    Object.defineProperty(area, "clientHeight", { get: () => 200 });
    Object.defineProperty(area, "scrollTop", { value: 800, writable: true });
    const stream = (answer: string, height: number) => {
      contentHeight = height;
      list.update({ session: newChatSession({ id: "s", model: "qwen3:8b", messages: messages(answer) }) });
    };
    const scrollTo = (top: number) => {
      area.scrollTop = top;
      fireEvent.scroll(area);
    };
    return { area, stream, scrollTo, stick: list.stick };
  }

  test("the list stays at the bottom while the answer grows", () => {
    const { area, stream } = streamingList();
    stream("Hel", 1_100);
    expect(area.scrollTop).toBe(1_100);
    stream("Hello", 1_400);
    expect(area.scrollTop).toBe(1_400);
  });

  test("scrolling up stops following; scrolling back near the bottom follows again", () => {
    const { area, stream, scrollTo, stick } = streamingList();
    stream("Hel", 1_100);
    act(() => scrollTo(300));
    expect(stick.current).toBe(false);
    stream("Hello", 1_400);
    expect(area.scrollTop).toBe(300);
    // 1,400 − 1,130 − 200 = 70 px from the bottom: close enough to follow again.
    act(() => scrollTo(1_130));
    expect(stick.current).toBe(true);
    stream("Hello there", 1_500);
    expect(area.scrollTop).toBe(1_500);
  });
});

describe("the user's gesture up stops following at once", () => {
  const messages = (answer: string) => [
    { role: "user", content: "Question" },
    { role: "assistant", content: answer },
  ];

  /** A streaming list at its bottom (content `height` px, 200 px shown), beside a composer input. */
  function followingList(height = 1_000) {
    const list = renderMessageList(listProps(messages("Hel"), { generating: true }), <textarea className="chat-input" />);
    const area = list.area;
    let contentHeight = 1_000;
    Object.defineProperty(area, "scrollHeight", { get: () => contentHeight });
    Object.defineProperty(area, "clientHeight", { get: () => 200 });
    // The offset stays within the content, as the engine keeps it.
    let top = 800;
    Object.defineProperty(area, "scrollTop", {
      get: () => top,
      set: (value: number) => (top = Math.max(0, Math.min(value, contentHeight - 200))),
    });
    const stream = (answer: string, height: number) => {
      contentHeight = height;
      list.update({ session: newChatSession({ id: "s", model: "qwen3:8b", messages: messages(answer) }) });
    };
    // The list follows once, so it knows where it left the view.
    stream("Hello", height);
    expect(area.scrollTop).toBe(Math.max(0, height - 200));
    return { area, stream, stick: list.stick, input: document.querySelector("textarea")! };
  }

  const pressInList = (area: HTMLElement) => fireEvent.pointerDown(area.querySelector(".message-bubble")!);

  test.each<[string, (area: HTMLElement, input: HTMLElement) => void, boolean]>([
    ["a wheel turned up", (area) => fireEvent.wheel(area, { deltaY: -53 }), true],
    ["a finger dragging the content down", (area) => {
      fireEvent.touchStart(area, { touches: [{ clientY: 100 }] });
      fireEvent.touchMove(area, { touches: [{ clientY: 130 }] });
    }, true],
    ["Page Up after a press in the list", (area) => {
      pressInList(area);
      fireEvent.keyDown(document.body, { key: "PageUp" });
    }, true],
    ["the up arrow after a press in the list", (area) => {
      pressInList(area);
      fireEvent.keyDown(document.body, { key: "ArrowUp" });
    }, true],
    ["Home on a button inside the list", (area) => fireEvent.keyDown(area.querySelector("button") ?? area, { key: "Home" }), true],
    ["Shift+Space after a press in the list", (area) => {
      pressInList(area);
      fireEvent.keyDown(document.body, { key: " ", shiftKey: true });
    }, true],
    ["a wheel turned down", (area) => fireEvent.wheel(area, { deltaY: 53 }), false],
    ["a wheel turned up with Ctrl (zoom)", (area) => fireEvent.wheel(area, { deltaY: -53, ctrlKey: true }), false],
    ["a finger dragging the content up", (area) => {
      fireEvent.touchStart(area, { touches: [{ clientY: 130 }] });
      fireEvent.touchMove(area, { touches: [{ clientY: 100 }] });
    }, false],
    ["Page Up in the composer's input", (_area, input) => fireEvent.keyDown(input, { key: "PageUp" }), false],
    ["Page Up after a press outside the list", (_area, input) => {
      fireEvent.pointerDown(input);
      fireEvent.keyDown(document.body, { key: "PageUp" });
    }, false],
    ["a key that scrolls down", (area) => {
      pressInList(area);
      fireEvent.keyDown(document.body, { key: "PageDown" });
    }, false],
  ])("%s", (_case, gesture, stops) => {
    const { area, stream, stick, input } = followingList();
    act(() => gesture(area, input));
    // The next piece comes before the engine has moved the view at all.
    stream("Hello there", 1_040);
    expect(area.scrollTop).toBe(stops ? 800 : 840);
    expect(stick.current).toBe(!stops);
  });

  test("the animation's scroll events close to the bottom keep it stopped; coming back down follows again", () => {
    const { area, stream, stick } = followingList();
    act(() => {
      fireEvent.wheel(area, { deltaY: -53 });
      // 40 px above the bottom: close enough to have counted as the bottom.
      area.scrollTop = 760;
      fireEvent.scroll(area);
    });
    expect(stick.current).toBe(false);
    stream("Hello there", 1_100);
    expect(area.scrollTop).toBe(760);
    // 1,100 − 850 − 200 = 50 px from the bottom, reached going down.
    act(() => {
      area.scrollTop = 850;
      fireEvent.scroll(area);
    });
    expect(stick.current).toBe(true);
    stream("Hello there again", 1_200);
    expect(area.scrollTop).toBe(1_000);
  });

  test("without a gesture, a step up shorter than the follow distance is the engine's, not the user's", () => {
    const { area, stream, stick } = followingList();
    // An animation that ends 30 px short of where following put the view.
    act(() => {
      area.scrollTop = 770;
      fireEvent.scroll(area);
    });
    expect(stick.current).toBe(true);
    stream("Hello there", 1_100);
    expect(area.scrollTop).toBe(900);
    area.scrollTop = 850;
    stream("Hello there again", 1_200);
    expect(area.scrollTop).toBe(1_000);
  });

  test("a jump up whose scroll event has not come yet is not pulled back", () => {
    const { area, stream, stick } = followingList();
    area.scrollTop = 400;
    stream("Hello there", 1_100);
    expect(area.scrollTop).toBe(400);
    expect(stick.current).toBe(false);
  });

  test("a list too short to scroll keeps following whatever the gesture", () => {
    const { area, stream, stick } = followingList(150);
    act(() => {
      fireEvent.wheel(area, { deltaY: -53 });
      pressInList(area);
      fireEvent.keyDown(document.body, { key: "PageUp" });
    });
    expect(stick.current).toBe(true);
    stream("Hello there", 1_100);
    expect(area.scrollTop).toBe(900);
  });
});

describe("groups the page may skip while out of view", () => {
  const history = (count: number) =>
    Array.from({ length: count }, (_, i) => ({ role: i % 2 === 0 ? "user" : "assistant", content: `m${i}` }));
  const skipped = () => [...document.querySelectorAll(".message-group")].map((group) => group.classList.contains("skip-offscreen"));
  const twoFrames = () =>
    act(() => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));

  test.each([
    ["one group is never skipped", 40, false, -1, [false]],
    ["every group but the last", 2 * MESSAGES_PER_GROUP + 2, false, -1, [true, true, false]],
    ["the last group holds the streaming answer", MESSAGES_PER_GROUP + 1, true, -1, [true, false]],
    ["a full last group is still the last", 2 * MESSAGES_PER_GROUP, true, -1, [true, false]],
    ["a group with an open menu", 3 * MESSAGES_PER_GROUP, false, MESSAGES_PER_GROUP + 3, [true, false, false]],
    ["an open menu at a group's first reply", 2 * MESSAGES_PER_GROUP + 5, false, 1, [false, true, false]],
  ])("%s", async (_case, count, generating, menuOpenAt, expected) => {
    renderMessageList(listProps(history(count), { generating, menuOpenAt }));
    await twoFrames();
    expect(skipped()).toEqual(expected);
  });

  test("a session just opened, or shown again, is drawn whole before its groups are skipped", async () => {
    const list = renderMessageList(listProps(history(3 * MESSAGES_PER_GROUP), {}));
    expect(skipped()).toEqual([false, false, false]);
    await twoFrames();
    expect(skipped()).toEqual([true, true, false]);
    const other = newChatSession({ id: "t", model: "qwen3:8b", messages: history(2 * MESSAGES_PER_GROUP + 1) });
    list.update({ session: other });
    expect(skipped()).toEqual([false, false, false]);
    await twoFrames();
    expect(skipped()).toEqual([true, true, false]);
    // Hidden, nothing is drawn to keep its height from; shown again, the whole list is drawn first.
    list.update({ session: other, hidden: true });
    await twoFrames();
    list.update({ session: other, hidden: false });
    expect(skipped()).toEqual([false, false, false]);
    await twoFrames();
    expect(skipped()).toEqual([true, true, false]);
  });
});
