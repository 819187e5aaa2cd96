#pragma once

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvane::test {

// A PDF made by make_pdf_fixtures.
std::filesystem::path pdf_fixture(const std::string& name);

// A PDF made by `write_repeated_page_pdf`: `pages` pages that all show the same `lines` lines of
// `line` in Helvetica with the WinAnsi encoding (so "\x95", a bullet, reads as three bytes of UTF-8).
// When `xref_at` lies beyond its objects, its cross-reference table starts there and the bytes before
// it are a hole that takes no room on the disk, so a PDF of any size is made at once.
struct RepeatedPagePdf {
    int pages = 1;
    std::string line;
    int lines = 1;
    std::uint64_t xref_at = 0;
};
void write_repeated_page_pdf(const std::filesystem::path& file, const RepeatedPagePdf& pdf);

// The lines a piece of code writes to standard error while the object lives.
class StderrLines {
public:
    StderrLines();
    ~StderrLines();
    StderrLines(const StderrLines&) = delete;
    StderrLines& operator=(const StderrLines&) = delete;
    // Stops capturing and answers the lines.
    std::vector<std::string> take();

private:
    bool m_capturing = true;
};

// The stand-in OCR engine installed as a resource folder's "ocr/tesseract" with a model file, and
// the folder that steers it per page (see fakes/fake_tesseract.cpp). Page names are the image
// names without ".png", such as "tolvane_ocr_p0".
class FakeOcrEngine {
public:
    FakeOcrEngine();

    const std::filesystem::path& resources() const { return m_resources.path(); }
    std::filesystem::path engine() const { return m_resources.path() / "ocr/tesseract/tesseract"; }
    std::filesystem::path tessdata() const { return m_resources.path() / "ocr/tesseract/tessdata"; }

    void set_output(const std::string& page, const std::string& bytes) const;
    void set_failure(const std::string& page, int exit_code, const std::string& standard_error) const;
    // The page's run answers only once `release` (a name in the steering folder) exists.
    void hold_until(const std::string& page, const std::string& release) const;
    void release(const std::string& release) const;
    // Waits up to 20 s until the page's run has started; false when it did not.
    bool wait_until_started(const std::string& page) const;
    bool started(const std::string& page) const;
    int started_pid(const std::string& page) const;
    // The names in the page image's folder when the page's run started, sorted.
    std::vector<std::string> folder_at_start(const std::string& page) const;

    // One line per engine run, in the order the runs started.
    std::vector<std::string> calls() const;

private:
    TempDir m_resources;
    TempDir m_steering;
    ScopedEnv m_resource_variable;
    ScopedEnv m_steering_variable;
};

// Makes a fresh folder the system temporary folder (TMPDIR) for one scope, so a test can see every
// file and folder that work creates there.
class ScopedTempRoot {
public:
    ScopedTempRoot();
    const std::filesystem::path& path() const { return m_root.path(); }
    // What is in it besides the folders of tests (TempDir).
    std::vector<std::filesystem::path> entries() const;

private:
    TempDir m_root;
    ScopedEnv m_variable;
};

} // namespace tolvane::test
