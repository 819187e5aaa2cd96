import { readFileSync } from "node:fs";
import { setBridge } from "../native/bridge";
import { FakeBridge } from "../native/fakeBridge";
import { exportDocument, LAST_EXPORT_DIR_KEY } from "./exportFile";
import { exportFileName } from "./exportText";

vi.mock("./pdfFonts", () => ({
  loadPdfFonts: async () => ({
    regular: new Uint8Array(readFileSync("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")),
    bold: new Uint8Array(readFileSync("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf")),
  }),
}));

const text = { title: "Plan: Q1/Q2", lines: ["body"] };

function setup(chosen: string | null = "/home/u/Elsewhere/Plan.docx") {
  const bridge = new FakeBridge()
    .on("prepare_export_dir", (args) => (args.preferredDir as string | null) ?? "/home/u/Documents/Tolvane Local Exports")
    .on("path.join", (args) => (args.paths as string[]).join("/"))
    .on("path.dirname", (args) => String(args.path).replace(/\/[^/]*$/, ""))
    .on("dialog.save", () => chosen)
    .on("write_binary_file", () => null);
  setBridge(bridge);
  return bridge;
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

test("the first export opens in the default folder, the next in the folder chosen last", async () => {
  const bridge = setup();
  expect(await exportDocument(text, "docx")).toBe("written");
  expect(bridge.callsOf("prepare_export_dir")).toEqual([{ preferredDir: null }]);
  expect(bridge.callsOf("dialog.save")).toEqual([
    {
      title: "Export Document",
      defaultPath: "/home/u/Documents/Tolvane Local Exports/Plan: Q1-Q2.docx",
      filters: [{ name: "Word Document", extensions: ["docx"] }],
    },
  ]);
  const [write] = bridge.callsOf("write_binary_file");
  expect(write.path).toBe("/home/u/Elsewhere/Plan.docx");
  const data = write.data as number[];
  expect(Array.isArray(data) && data.slice(0, 2)).toEqual([0x50, 0x4b]);
  expect(data.every((byte) => Number.isInteger(byte) && byte >= 0 && byte <= 255)).toBe(true);
  expect(localStorage.getItem(LAST_EXPORT_DIR_KEY)).toBe("/home/u/Elsewhere");

  expect(await exportDocument(text, "pdf")).toBe("written");
  expect(bridge.callsOf("prepare_export_dir")[1]).toEqual({ preferredDir: "/home/u/Elsewhere" });
  expect(bridge.callsOf("dialog.save")[1]).toEqual({
    title: "Export as PDF",
    defaultPath: "/home/u/Elsewhere/Plan: Q1-Q2.pdf",
    filters: [{ name: "PDF Document", extensions: ["pdf"] }],
  });
  const pdf = bridge.callsOf("write_binary_file")[1].data as number[];
  expect(String.fromCharCode(...pdf.slice(0, 5))).toBe("%PDF-");
}, 30_000); // the first export loads both writers

test("a cancelled dialog writes nothing and is no failure", async () => {
  const bridge = setup(null);
  expect(await exportDocument(text, "pdf")).toBe("cancelled");
  expect(bridge.callsOf("write_binary_file")).toEqual([]);
  expect(console.error).not.toHaveBeenCalled();
  expect(localStorage.getItem(LAST_EXPORT_DIR_KEY)).toBeNull();
});

test.each([
  ["prepare_export_dir", "Documents folder unavailable"],
  ["dialog.save", "dialog failed"],
  ["write_binary_file", "No space left on device"],
])("a failing %s fails the export with its error logged and no folder remembered", async (cmd, error) => {
  const bridge = setup();
  bridge.on(cmd, () => {
    throw error;
  });
  expect(await exportDocument(text, "docx")).toBe("failed");
  expect(console.error).toHaveBeenCalledWith("DOCX export failed:", error);
  expect(localStorage.getItem(LAST_EXPORT_DIR_KEY)).toBeNull();
});

test("a folder that cannot be remembered leaves the export written", async () => {
  const bridge = setup();
  bridge.on("path.dirname", () => {
    throw "no parent";
  });
  expect(await exportDocument(text, "docx")).toBe("written");
  expect(console.debug).toHaveBeenCalledWith("Could not remember export folder:", "no parent");
  expect(console.error).not.toHaveBeenCalled();
});

test.each([
  ["Q1/Q2 plan", "pdf", "Q1-Q2 plan.pdf"],
  ["/etc/passwd", "docx", "-etc-passwd.docx"],
  ["../up", "pdf", "..-up.pdf"],
  ["Minutes\n2026\r\n", "docx", "Minutes-2026--.docx"],
  ["Tabs\tTitle\u0000\u0007\u007f\u009b", "pdf", "Tabs-Title----.pdf"],
  ["Łódź: plan \\ notes?", "pdf", "Łódź: plan \\ notes?.pdf"],
])("the dialog proposes %j as one file name", (title, extension, name) => {
  expect(exportFileName(title, extension)).toBe(name);
});

describe("a title too long for a file name is cut to fit, the extension kept", () => {
  const bytes = (name: string) => new TextEncoder().encode(name).length;
  test.each([
    ["ASCII", "a".repeat(300), "docx", `${"a".repeat(250)}.docx`],
    ["ASCII, just fitting", "a".repeat(251), "pdf", `${"a".repeat(251)}.pdf`],
    ["two-byte letters", "ж".repeat(200), "pdf", `${"ж".repeat(125)}.pdf`],
    ["three-byte signs", "€".repeat(100), "docx", `${"€".repeat(83)}.docx`],
    ["an emoji that would cross the limit", `${"a".repeat(248)}😀b`, "docx", `${"a".repeat(248)}.docx`],
    ["an emoji that ends the room exactly", `${"a".repeat(246)}😀b`, "docx", `${"a".repeat(246)}😀.docx`],
    ["a slash counted as its dash", `${"/".repeat(260)}`, "pdf", `${"-".repeat(251)}.pdf`],
  ])("%s", (_case, title, extension, name) => {
    const proposed = exportFileName(title, extension);
    expect(proposed).toBe(name);
    expect(bytes(proposed)).toBeLessThanOrEqual(255);
    expect(proposed.isWellFormed()).toBe(true);
  });
});
