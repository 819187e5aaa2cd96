#pragma once

#include <string>
#include <string_view>

namespace tolvane::http {

// True for the statuses 200 to 299; every other status is a failure.
constexpr bool is_success_status(unsigned code)
{
    return code >= 200 && code <= 299;
}

// The standard reason phrase of `code` ("Not Found" for 404), or an empty view when the code has none.
std::string_view reason_phrase(unsigned code);

// How a failure status is printed in error texts: the three-digit code, one blank and the reason phrase
// ("404 Not Found"); a code without a standard phrase prints "<unknown status code>" after the blank.
std::string status_text(unsigned code);

} // namespace tolvane::http
