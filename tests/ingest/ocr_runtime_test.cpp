#include "ingest/ingest_fixture.hpp"
#include "ingest/ocr_runtime.hpp"
#include "support/call_harness.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tolvane {
namespace {

using test::FakeOcrEngine;

enum class Layout { Fine, Missing, Folder, Empty };

void arrange(const std::filesystem::path& file, Layout layout)
{
    if (layout == Layout::Fine)
        return;
    std::filesystem::remove(file);
    switch (layout) {
    case Layout::Fine:
    case Layout::Missing:
        return;
    case Layout::Folder:
        std::filesystem::create_directory(file);
        return;
    case Layout::Empty:
        // Opening the temporary stream creates the file, and its destruction at the end of the
        // statement closes it at zero bytes.
        std::ofstream{ file };
        return;
    }
}

// Keeps duplicates and order, so comparing the result with a one-element list also proves that the
// line was written just once.
std::vector<std::string> lines_starting(const std::vector<std::string>& lines, std::string_view prefix)
{
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.starts_with(prefix))
            found.push_back(line);
    }
    return found;
}

TEST(OcrRuntime, BrokenLayoutsAnswerTheFirstFailureOnly)
{
    struct Case {
        Layout engine;
        Layout model;
        std::string answer;
        std::string line;
    };
    // Where both files are broken, the engine's failure is the one expected: an engine that is a
    // folder beside a missing model answers "invalid:tesseract" and says nothing of the model.
    const std::vector<Case> cases = {
        { Layout::Missing, Layout::Fine, "ocr_runtime_missing:tesseract",
            "[Tolvane ocr] FAIL bundled runtime missing: label=tesseract path={engine} error=No such file or directory "
            "(os error 2)" },
        { Layout::Missing, Layout::Missing, "ocr_runtime_missing:tesseract",
            "[Tolvane ocr] FAIL bundled runtime missing: label=tesseract path={engine} error=No such file or directory "
            "(os error 2)" },
        { Layout::Folder, Layout::Missing, "ocr_runtime_invalid:tesseract",
            "[Tolvane ocr] FAIL bundled runtime invalid: label=tesseract path={engine} reason=not_a_file" },
        { Layout::Empty, Layout::Empty, "ocr_runtime_corrupt:tesseract",
            "[Tolvane ocr] FAIL bundled runtime corrupt: label=tesseract path={engine} reason=zero_bytes" },
        { Layout::Fine, Layout::Missing, "ocr_runtime_missing:eng.traineddata",
            "[Tolvane ocr] FAIL bundled runtime missing: label=eng.traineddata path={model} error=No such file or "
            "directory (os error 2)" },
        { Layout::Fine, Layout::Folder, "ocr_runtime_invalid:eng.traineddata",
            "[Tolvane ocr] FAIL bundled runtime invalid: label=eng.traineddata path={model} reason=not_a_file" },
        { Layout::Fine, Layout::Empty, "ocr_runtime_corrupt:eng.traineddata",
            "[Tolvane ocr] FAIL bundled runtime corrupt: label=eng.traineddata path={model} reason=zero_bytes" },
    };
    for (const Case& c : cases) {
        // A new installation for each case keeps the damage of one from reaching the next.
        FakeOcrEngine engine;
        const auto model = engine.tessdata() / "eng.traineddata";
        arrange(engine.engine(), c.engine);
        arrange(model, c.model);
        std::string expected_line = c.line;
        // The paths are known only at run time, so the one placeholder in the line is replaced
        // here, braces included: for "{engine}" that is 8 characters, for "{model}" 7.
        expected_line.replace(expected_line.find('{'), expected_line.find('}') - expected_line.find('{') + 1,
            c.line.find("{engine}") != std::string::npos ? engine.engine().string() : model.string());

        test::CallHarness harness;
        test::StderrLines captured;
        const auto answer = harness.call("ocr_pdf_pages", { { "path", test::pdf_fixture("scanned.pdf").string() } });
        const auto lines = captured.take();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.answer);
        EXPECT_EQ(lines_starting(lines, "[Tolvane ocr] FAIL"), std::vector<std::string>{ expected_line });
        // No enter line, no event and no engine run: the call must fail before any page is worked
        // on.
        EXPECT_TRUE(lines_starting(lines, "[Tolvane ocr] enter").empty());
        EXPECT_TRUE(harness.app().events().empty());
        EXPECT_TRUE(engine.calls().empty());
    }
}

TEST(OcrRuntime, WithoutABundledEngineTheOneOnPathIsUsedWithTheSystemModels)
{
    // An empty resource folder means there is no bundled engine, which leaves the search on PATH.
    test::TempDir empty_resources;
    test::ScopedEnv resources(ingest::TEST_OCR_RESOURCE_DIR_VARIABLE, empty_resources.path().string());
    test::TempDir bin;
    std::filesystem::create_symlink(FAKE_TESSERACT_PATH, bin.path() / "tesseract");
    {
        // PATH holds this one folder, so a Tesseract installed on the machine cannot be picked up.
        // The scope ends the capture and this PATH before the second half sets up its own.
        test::ScopedEnv path("PATH", bin.path().string());
        test::StderrLines captured;
        const auto runtime = ingest::resolve_ocr_runtime();
        captured.take();
        ASSERT_TRUE(runtime) << runtime.error();
        EXPECT_EQ(runtime->tesseract_exe, bin.path() / "tesseract");
        // The models come from a fixed system folder, not from one beside the engine that was
        // found.
        EXPECT_EQ(runtime->tessdata_dir, "/usr/share/tesseract-ocr/5/tessdata");
    }
    test::TempDir empty_bin;
    test::ScopedEnv path("PATH", empty_bin.path().string());
    test::StderrLines captured;
    const auto runtime = ingest::resolve_ocr_runtime();
    const auto lines = captured.take();
    ASSERT_FALSE(runtime);
    EXPECT_EQ(runtime.error(), "ocr_runtime_missing:tesseract");
    // With no engine found there is no full path to report, so the line carries the bare name
    // "tesseract".
    EXPECT_EQ(lines_starting(lines, "[Tolvane ocr] FAIL"),
        std::vector<std::string>{ "[Tolvane ocr] FAIL bundled runtime missing: label=tesseract path=tesseract "
                                  "error=No such file or directory (os error 2)" });
}

} // namespace
} // namespace tolvane
