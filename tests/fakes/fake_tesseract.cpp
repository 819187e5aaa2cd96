// A stand-in for the OCR engine, steered per page through files in the folder named by
// FAKE_TESSERACT_DIR (tests set it; the program passes its environment on). For an image
// ".../tolvane_ocr_p3.png" the page's name is "tolvane_ocr_p3":
//   <name>.started  created when the run starts (with this process's pid)
//   <name>.folder   written when the run starts: the names in the image's folder, one a line, sorted
//   <name>.wait     wait until the file this one names exists (at most 20 s) before answering
//   <name>.out      bytes to write to standard output (default: "text of <name>\n")
//   <name>.exit     exit code (default 0); <name>.err: bytes for standard error
//   calls.log       one line per run: the arguments, then TESSDATA_PREFIX and OMP_THREAD_LIMIT, then
//                   whether the image existed and was a regular file, and its folder's mode
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::optional<std::string> read_file(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string env_or(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    const char* dir_value = std::getenv("FAKE_TESSERACT_DIR");
    if (dir_value == nullptr || argc < 2)
        return 2;
    const std::filesystem::path dir(dir_value);
    const std::filesystem::path image(argv[1]);
    const std::string name = image.stem().string();

    std::ostringstream call;
    for (int i = 1; i < argc; ++i)
        call << argv[i] << (i + 1 < argc ? " " : "");
    struct stat image_info { };
    struct stat folder_info { };
    const bool image_is_file = ::stat(image.c_str(), &image_info) == 0 && S_ISREG(image_info.st_mode);
    ::stat(image.parent_path().c_str(), &folder_info);
    call << " | TESSDATA_PREFIX=" << env_or("TESSDATA_PREFIX", "<unset>")
         << " OMP_THREAD_LIMIT=" << env_or("OMP_THREAD_LIMIT", "<unset>")
         << " | image=" << (image_is_file ? "file" : "none") << " folder_mode=" << std::oct
         << (folder_info.st_mode & 07777) << "\n";
    std::ofstream(dir / "calls.log", std::ios::app) << call.str();
    std::vector<std::string> neighbours;
    std::error_code unreadable;
    for (const auto& entry : std::filesystem::directory_iterator(image.parent_path(), unreadable))
        neighbours.push_back(entry.path().filename().string());
    std::sort(neighbours.begin(), neighbours.end());
    std::ofstream folder(dir / (name + ".folder"));
    for (const std::string& neighbour : neighbours)
        folder << neighbour << "\n";
    folder.close();
    std::ofstream(dir / (name + ".started")) << ::getpid();

    if (auto wait_for = read_file(dir / (name + ".wait"))) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(dir / *wait_for) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::cout << read_file(dir / (name + ".out")).value_or("text of " + name + "\n") << std::flush;
    std::cerr << read_file(dir / (name + ".err")).value_or("") << std::flush;
    const auto exit_code = read_file(dir / (name + ".exit"));
    return exit_code ? std::atoi(exit_code->c_str()) : 0;
}
