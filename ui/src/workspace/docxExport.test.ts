import { buildDocx, docxParagraphs } from "./docxExport";

test("the title, an empty paragraph, then one paragraph per body line without rule lines", () => {
  expect(docxParagraphs({ title: "Report", lines: ["  first ", "", " \t", " --- ", "---x", "last"] })).toEqual([
    { text: "Report", bold: true, size: 32 },
    { text: null },
    { text: "  first " },
    { text: null },
    { text: null },
    { text: "---x" },
    { text: "last" },
  ]);
});

test("a body of blank lines gives one empty paragraph per line", () => {
  expect(docxParagraphs({ title: "T", lines: ["", "", ""] }).slice(1)).toEqual(Array(4).fill({ text: null }));
});

test("the writer's output is a zip package", async () => {
  const bytes = await buildDocx({ title: "T", lines: ["a"] });
  expect([...bytes.subarray(0, 4)]).toEqual([0x50, 0x4b, 0x03, 0x04]);
});
