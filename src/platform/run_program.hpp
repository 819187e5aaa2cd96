#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::platform {

struct ProgramOutput {
    // The exit status, or 128 plus the signal number when a signal ended the program.
    int exit_code = 0;
    std::string standard_output;
};

// The first executable regular file called `name` in the folders of `path_list` (colon-separated, as
// PATH is; an empty entry means the current folder). A name with a slash is not looked up.
std::optional<std::filesystem::path> find_program_in(std::string_view name, std::string_view path_list);

// The folders programs are looked up in: PATH, or where PATH is unset the folders a login shell of
// this system lists (the model server's installer puts its program in /usr/local/bin).
std::string program_search_path();

// Runs `program` with `arguments`, standard input from /dev/null, standard error discarded, and
// captures its standard output until it ends; waits for exactly that child. Blocks the calling thread
// (run it on the blocking pool); no time limit. Fails only when the program cannot be started.
std::expected<ProgramOutput, std::string> run_program(
    const std::filesystem::path& program, const std::vector<std::string>& arguments);

} // namespace tolvane::platform
