#pragma once

#include "commands/command_call.hpp"

#include <boost/asio/awaitable.hpp>

#include <span>
#include <string_view>

namespace tolvane {

using UiCommand = CommandResult (*)(const CommandArgs& args, CommandContext& context);
// A task-route command is called on the UI thread as the call arrives; the coroutine it returns then
// runs as the call's task on the async runtime. A command that must act before its task can start
// (registering a cancel signal, so that a cancel right after the start is never lost) is a plain
// function that does so and returns the coroutine; a coroutine body runs entirely in the task.
using TaskCommand = boost::asio::awaitable<CommandResult> (*)(CommandArgs args, CommandContext& context);

// A disk-route command reads the database and may wait on its lock, so it never runs on the UI thread:
// the whole call moves to the runtime's blocking strand, where such commands run one at a time in the
// order of their calls and answer from there.
using DiskCommand = CommandResult (*)(const CommandArgs& args, CommandContext& context);

// One row of the command table: exactly one of `ui`, `task` and `disk` is set, naming the route.
// `bulk_text` names a text argument that may be megabytes long (a whole store), `bulk_bytes` a byte
// argument that may be (an exported file): the page sends it as the body of a request to its own
// scheme, which reaches the window as bytes and never as a script value to convert. `bulk_text_after`
// names a second such text, which follows the first in the same body. A command with a `bulk_answer`
// may answer megabytes (a whole file's text, its stored chunks): the page calls it the same way, with
// an empty body, so that the answer comes back as the response's bytes and is never built as a
// script value on the window's thread either.
struct CommandEntry {
    std::string_view name;
    UiCommand ui = nullptr;
    TaskCommand task = nullptr;
    DiskCommand disk = nullptr;
    std::string_view bulk_text = {};
    std::string_view bulk_bytes = {};
    std::string_view bulk_text_after = {};
    bool bulk_answer = false;
};

// Every command of the page, fixed at compile time.
std::span<const CommandEntry> command_table();

// The row named exactly `name`, or nullptr.
const CommandEntry* find_command(std::string_view name);

// The `bulk_text` key of the command named `name`; empty when it has none or there is no such command.
std::string_view bulk_text_key(std::string_view name);

// The `bulk_bytes` key of the command named `name`; empty when it has none or there is no such command.
std::string_view bulk_bytes_key(std::string_view name);

} // namespace tolvane
