#pragma once

#include "commands/command_call.hpp"

namespace tolvane {

// Routes one page call to its command by exact name. UI-route commands run now, on the calling (UI)
// thread; task-route commands move the whole call into one task on the async runtime and return at
// once; disk-route commands move the whole call onto the runtime's blocking strand and return at once. Returns false, leaving `call` untouched and unanswered, when the name is not a command of
// ours; the window shell then rejects it. Every handled call is answered exactly once, also when a
// body throws.
bool dispatch_command(PageCall& call, CommandContext& context);

} // namespace tolvane
