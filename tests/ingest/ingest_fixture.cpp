#include "ingest/ingest_fixture.hpp"

#include "ingest/ocr_runtime.hpp"

#include <gtest/gtest.h>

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
    if (m_capturing)
        static_cast<void>(::testing::internal::GetCapturedStderr());
}

std::vector<std::string> StderrLines::take()
{
    m_capturing = false;
    std::istringstream text(::testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

FakeOcrEngine::FakeOcrEngine()
    : m_resource_variable(ingest::TEST_OCR_RESOURCE_DIR_VARIABLE, m_resources.path().string())
    , m_steering_variable("FAKE_TESSERACT_DIR", m_steering.path().string())
{
    std::filesystem::create_directories(tessdata());
    std::filesystem::create_symlink(FAKE_TESSERACT_PATH, engine());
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
