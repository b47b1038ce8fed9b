// The frame both editors share: version, banner and stamp line, and the site label width
// prompt.
#pragma once

#include <ostream>
#include <string>

#include "recio/banner.hpp"

namespace knotedit {

// The version of both programs (written as F4.1).
constexpr float kVersion = 4.3f;

// Prints the banner, "<name>  VERSION 4.3  11/02/04", and the line saying what the program
// does; returns the stamp line of a run started at `start`.
std::string banner(std::ostream& out, const char* name, const char* purpose, const recio::DateTime& start);

// Prints the site label width prompt: a blank line and the prompt with the largest width.
void width_prompt(std::ostream& out);

}  // namespace knotedit
