import { EXPORT_FAILED_MESSAGE } from "./exportFile";
import { workspaceStore } from "./testStore";

vi.mock("./exportFile", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./exportFile")>()),
  exportDocument: vi.fn(),
}));
const { exportDocument } = await import("./exportFile");
const exportMock = vi.mocked(exportDocument);

test("a failed export leaves its line until the next export of that document starts", async () => {
  const { state } = workspaceStore();
  state().setDocumentsStore({
    collectedItems: [],
    documents: [{ id: "d", title: "T", sections: [{ id: "1", title: "", content: "from sections" }], createdAt: 1, updatedAt: 1 }],
  });
  state().toggleExportMenu("d");
  exportMock.mockResolvedValueOnce("failed");
  await state().exportPdf("d");
  expect(exportMock).toHaveBeenLastCalledWith({ title: "T", lines: ["from sections"] }, "pdf");
  expect(state().exportMenuDocId).toBeNull();
  expect(state().exportErrors).toEqual({ d: EXPORT_FAILED_MESSAGE });

  let finish: (value: "cancelled") => void = () => undefined;
  exportMock.mockReturnValueOnce(new Promise((resolve) => (finish = resolve)));
  const second = state().exportDocx("d");
  expect(state().exportErrors).toEqual({});
  finish("cancelled");
  await second;
  expect(state().exportErrors).toEqual({});

  await state().exportDocx("gone");
  expect(exportMock).toHaveBeenCalledTimes(2);
});
