// The frame both editors share: version, banner and stamp line, and the site label width
// prompt.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "recio/program.hpp"

namespace knotedit {

// The description of one editor: its own version 4.3, written as F4.1, and date 11/02/04.
constexpr recio::ProgramInfo editor(std::string_view name, std::string_view title) {
    return recio::ProgramInfo{name, "11/02/04", title, {4, 1}, {4, 1}, 4.3f};
}

// Prints the site label width prompt: a blank line and the prompt with the largest width.
void width_prompt(std::ostream& out);

}  // namespace knotedit
