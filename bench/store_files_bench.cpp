// Times the store files as the page uses them: a whole-file save after every change (atomic, flushed
// to the disk) and a whole-file load, for store sizes from small to very large, plus the one extra
// read and JSON check that a run's first save of a store makes. Prints one line per figure.
#include "platform/store_files.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A chat list of about `bytes` bytes, shaped like the page's sessions.
std::string chat_list_text(std::size_t bytes)
{
    std::string text = "[";
    for (int id = 0; text.size() < bytes; ++id) {
        if (id > 0)
            text += ',';
        text
            += fmt::format(R"({{"id":"{}","title":"Chat {}","model":"m","messages":[{{"role":"user","content":"{}"}}],)"
                           R"("createdAt":{},"updatedAt":{}}})",
                1700000000000 + id, id, std::string(2000, 'x'), 1700000000000 + id, 1700000000000 + id);
    }
    return text + "]";
}

} // namespace

int main()
{
    using tolvane::platform::Store;
    std::string folder = (std::filesystem::temp_directory_path() / "tolvane-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
        return 1;
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);

    // Each size uses a store not saved before in this process, so its first save includes the check
    // of the file already there, as at the start of a run.
    const std::pair<std::size_t, Store> cases[] = {
        { std::size_t(10) << 10, Store::AiEditPresets },
        { std::size_t(1) << 20, Store::WorkspaceChats },
        { std::size_t(10) << 20, Store::QuickChats },
    };
    for (const auto& [size, store] : cases) {
        const std::string text = chat_list_text(size);
        const auto path = tolvane::platform::store_path(store).value();
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;

        auto start = Clock::now();
        if (!tolvane::platform::save_store(store, text))
            return 1;
        const double first_save = milliseconds_since(start);

        const int rounds = size > (std::size_t(1) << 20) ? 10 : 50;
        start = Clock::now();
        for (int round = 0; round < rounds; ++round) {
            if (!tolvane::platform::save_store(store, text))
                return 1;
        }
        const double save = milliseconds_since(start) / rounds;
        start = Clock::now();
        for (int round = 0; round < rounds; ++round) {
            if (!tolvane::platform::load_store(store))
                return 1;
        }
        const double load = milliseconds_since(start) / rounds;
        fmt::print("store of {:>9} bytes: save {:7.2f} ms, load {:7.2f} ms, first save of a run {:7.2f} ms\n",
            text.size(), save, load, first_save);
    }
    std::filesystem::remove_all(folder);
}
