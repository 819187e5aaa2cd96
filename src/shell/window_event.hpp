#pragma once

namespace tolvane::shell {

// The window events that listeners hear. Only the close request matters to the program.
enum class WindowEvent { CloseRequested, Destroyed };

} // namespace tolvane::shell
