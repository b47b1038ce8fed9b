// The questions that the file-name dialogues of the fitting and knot programs share: an
// input file that must exist, an output file that must not, and the layout of a data file
// (its maximum points, site label width and data format).
//
// Each function prints its prompt after a blank line, reads one answer through the
// dialogue, echoes it and then tests it; the failures carry the dialogue's routine name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "recio/dialogue.hpp"
#include <vector>

namespace recio {
class OutputFile;
}

namespace engine {

struct FitFiles;

// "PROGRAM - CANNOT CREATE <kind> FILE": an output file of the fitting programs or knopik
// that cannot be made, its name after the message.
std::string cannot_create(std::string_view program, std::string_view kind);

// Closes an output file; when what was written could not be stored the run ends with
// "PROGRAM - ERROR WRITING <kind> FILE" and the file's name.
void close_or_fail(std::string_view program, recio::OutputFile& f, const std::string& name, std::string_view kind);

// Prints `prompt` (its lines as given), reads a file name and echoes it. A blank name is
// returned as empty when `optional`; otherwise, and for a name of nothing that can be read
// as an input file, the run ends with "ROUTINE - <missing>" (and the name, when one was
// given).
std::string ask_input_file(recio::Dialogue& dlg, std::string_view prompt, std::string_view missing,
                           bool optional = false);

// Prints `prompt`, reads an output file name and echoes it; blank returns empty. A name of
// an existing file ends the run with "ROUTINE - <exists>"; a name of the same file as one in
// `taken` with "ROUTINE - OUTPUT FILE NAMED TWICE" (the second file could not be created
// after the whole run); each message followed by the name.
std::string ask_output_file(recio::Dialogue& dlg, std::string_view prompt, std::span<const std::string> taken,
                            std::string_view exists = "OUTPUT FILE ALREADY EXISTS");

// " MAXIMUM NUMBER OF <what> (AT LEAST nnn):" showing `at_least` in I3, or
// " MAXIMUM NUMBER OF <what>:" when at_least is below 0; reads the maximum and echoes it in
// (1X,I8). The caller tests it.
std::int32_t ask_maximum(recio::Dialogue& dlg, std::string_view what, int at_least = -1);

// " NO. OF CHARACTERS IN SITE LABEL (0 TO nnn):"; the width is echoed as typed and
// returned clamped to 0..max_width.
int ask_label_width(recio::Dialogue& dlg, int max_width);

// The counts a data format prompt shows.
struct DataLayout {
    int width = 0;     // site label width (after clamping)
    int nhead = 0;     // head variables
    int nsurfvar = 0;  // surface variables
    int nsurf = 0;     // surfaces
    int nrelvar = 0;   // relative variances per record
};

// The wordings of a data format prompt. Each has four forms, by whether there is a site
// label and whether there are surface variables.
enum class FormatWording {
    fit_data,         // "DATA FORMAT (SITE LABEL, ... REL VARIANCES):" of the fitting programs
    knot_data,        // the same with "(LABEL," for the knot selection
    validation_data,  // "DATA FORMAT (LABEL, ... SURFACES):" without relative variances
};

// Prints the data format prompt and reads the format: left-adjusted, trailing blanks
// removed, empty for free-form records. A format that could read no record of the layout
// (one that does not parse, has no data edit descriptor, or meets the label with a numeric
// descriptor or a number with an A or I descriptor) ends the run after its echo with
// "ROUTINE - ERROR READING USER DIRECTIVE", as an answer that cannot be read.
std::string ask_data_format(recio::Dialogue& dlg, FormatWording wording, const DataLayout& layout);

// The data file of a fit, the maximum number of its points (above nnull), the site label
// width and the data format (its prompt showing the given counts): the first questions of
// both fitting programs' file dialogue.
void ask_fit_data(recio::Dialogue& dlg, int nnull, int max_width, int nhead, int nsurfvar, int nsurf, int nrelvar,
                  FitFiles& fn);

// The five output files of a fit, in the order both fitting programs ask for them: large
// residual, optimisation parameters, surface coefficients, data list and error covariance
// files. `taken` holds the output names asked before; each name must differ from them.
void ask_fit_outputs(recio::Dialogue& dlg, FitFiles& fn, std::vector<std::string> taken = {});

}  // namespace engine
