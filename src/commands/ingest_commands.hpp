#pragma once

#include "commands/command_call.hpp"
#include "commands/command_table.hpp"

namespace tolvane {

// Reading attached files: metadata and text files, PDF text with OCR patching, whole-document OCR.
CommandResult get_file_meta_command(const CommandArgs& args, CommandContext& context);
boost::asio::awaitable<CommandResult> read_text_file_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> extract_pdf_text_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> ocr_pdf_pages_command(CommandArgs args, CommandContext& context);

} // namespace tolvane
