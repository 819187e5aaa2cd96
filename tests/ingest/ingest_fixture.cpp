#include "ingest/ingest_fixture.hpp"

#include "ingest/ocr_runtime.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace tolvane::test {
namespace {

void write_file(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so callers can ask about a page whose run
// has not written anything yet.
std::string read_file(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::filesystem::path& file)
{
    std::istringstream text(read_file(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

void write_repeated_page_pdf(const std::filesystem::path& file, const RepeatedPagePdf& pdf)
{
    // The ' operator moves down one 7-point line before it shows its text, so the first line sits
    // at y = 773. The text goes in as it is: a backslash or an unbalanced parenthesis must already
    // be escaped by the caller.
    std::string content = "BT /F1 6 Tf 7 TL 20 780 Td\n";
    for (int i = 0; i < pdf.lines; ++i)
        content += "(" + pdf.line + ") '\n";
    content += "ET";
    // The position in this list fixes the object number: 1 catalog, 2 page tree, 3 the shared
    // content, 4 the font. The page tree stays blank until its kids are known.
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    };
    std::string kids;
    for (int i = 0; i < pdf.pages; ++i) {
        // Taken before the push, size() + 1 is the number the page is about to get: 5 for the
        // first page, 6 for the second.
        kids += std::to_string(objects.size() + 1) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> "
                          ">> /Contents 3 0 R >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pdf.pages) + " >>";

    std::string body = "%PDF-1.4\n";
    std::vector<std::uint64_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset must be taken before the object is appended, as the cross-reference table
        // points at the first byte of "N 0 obj".
        offsets.push_back(body.size());
        body += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // The reader looks two tokens ahead of the object it parses; a token after the last object keeps
    // it from searching the whole hole for one.
    body += "null\n";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << body;
    // An `xref_at` inside the objects, such as the default 0, puts the table right after them
    // instead of overwriting them.
    const std::uint64_t xref = std::max<std::uint64_t>(pdf.xref_at, body.size());
    out.seekp(static_cast<std::streamoff>(xref));
    out << "xref\n0 " << objects.size() + 1 << "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, which the ten padded digits and the space before the
    // newline add up to.
    for (const std::uint64_t offset : offsets)
        out << fmt::format("{:010} 00000 n \n", offset);
    out << fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
    ASSERT_TRUE(out.good()) << file;
}

std::filesystem::path pdf_fixture(const std::string& name)
{
    return std::filesystem::path(INGEST_FIXTURE_DIR) / name;
}

StderrLines::StderrLines()
{
    ::testing::internal::CaptureStderr();
}

StderrLines::~StderrLines()
{
    // GoogleTest allows one capture of standard error at a time, so one that take() has not ended
    // must end here or the next could not start.
    if (m_capturing)
        static_cast<void>(::testing::internal::GetCapturedStderr());
}

// Call it once: the capture is over afterwards, and the cleared flag keeps the destructor from
// ending it again.
std::vector<std::string> StderrLines::take()
{
    m_capturing = false;
    std::istringstream text(::testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// The folders are declared before the variables, so their paths exist when the variables are set
// and outlast them on destruction.
FakeOcrEngine::FakeOcrEngine()
    : m_resource_variable(ingest::TEST_OCR_RESOURCE_DIR_VARIABLE, m_resources.path().string())
    , m_steering_variable("FAKE_TESSERACT_DIR", m_steering.path().string())
{
    std::filesystem::create_directories(tessdata());
    std::filesystem::create_symlink(FAKE_TESSERACT_PATH, engine());
    // The model needs some content, because a file of zero bytes is reported as corrupt.
    write_file(tessdata() / "eng.traineddata", "model");
}

void FakeOcrEngine::set_output(const std::string& page, const std::string& bytes) const
{
    write_file(m_steering.path() / (page + ".out"), bytes);
}

void FakeOcrEngine::set_failure(const std::string& page, int exit_code, const std::string& standard_error) const
{
    write_file(m_steering.path() / (page + ".exit"), std::to_string(exit_code));
    write_file(m_steering.path() / (page + ".err"), standard_error);
}

// The name may also be a file the engine writes itself: holding page 0 until
// "tolvane_ocr_p3.started" makes it wait for page 3.
void FakeOcrEngine::hold_until(const std::string& page, const std::string& release) const
{
    write_file(m_steering.path() / (page + ".wait"), release);
}

void FakeOcrEngine::release(const std::string& release) const
{
    write_file(m_steering.path() / release, "");
}

bool FakeOcrEngine::started(const std::string& page) const
{
    return std::filesystem::exists(m_steering.path() / (page + ".started"));
}

bool FakeOcrEngine::wait_until_started(const std::string& page) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // The file can exist before its pid has been written; it then reads as 0, and the loop
        // goes on until the pid is there.
        if (started(page) && started_pid(page) > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

int FakeOcrEngine::started_pid(const std::string& page) const
{
    const std::string text = read_file(m_steering.path() / (page + ".started"));
    return text.empty() ? 0 : std::stoi(text);
}

std::vector<std::string> FakeOcrEngine::folder_at_start(const std::string& page) const
{
    return lines_of(m_steering.path() / (page + ".folder"));
}

std::vector<std::string> FakeOcrEngine::calls() const
{
    return lines_of(m_steering.path() / "calls.log");
}

// The root is created before TMPDIR changes, so it lies in the previous temporary folder and not
// in itself.
ScopedTempRoot::ScopedTempRoot()
    : m_variable("TMPDIR", m_root.path().string())
{
}

std::vector<std::filesystem::path> ScopedTempRoot::entries() const
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(m_root.path())) {
        if (!entry.path().filename().string().starts_with("tolvane-test-"))
            found.push_back(entry.path());
    }
    return found;
}

} // namespace tolvane::test
