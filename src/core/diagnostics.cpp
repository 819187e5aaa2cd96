/*
 * Writes tagged lines to standard error through the raw system call, without stream buffering.
 */
#include "core/diagnostics.hpp"

#include <unistd.h>

#include <string>

namespace tolvane {

void diag_line(std::string_view line)
{
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    const char* data = text.data();
    std::size_t left = text.size();
    // write may take only part of the text, so the rest is sent again; on an error it is dropped.
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written <= 0)
            return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace tolvane
