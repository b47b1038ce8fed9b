// Masks the date and time of stamp lines in a program's output, so that transcripts can be
// compared whole: "DATE dd/mm/yyyy  TIME hh.mm.ss" with digits in every place is replaced
// by those letters.
#pragma once

#include <cctype>
#include <string>

namespace testcommon {

inline std::string mask_stamp(std::string out) {
    auto digits = [&](size_t p, size_t n) {
        for (size_t k = 0; k < n; ++k)
            if (p + k >= out.size() || !std::isdigit(static_cast<unsigned char>(out[p + k]))) return false;
        return true;
    };
    for (size_t p = out.find("DATE "); p != std::string::npos; p = out.find("DATE ", p + 1)) {
        const size_t d = p + 5, t = p + 22;
        if (digits(d, 2) && digits(d + 3, 2) && digits(d + 6, 4) && out.compare(p + 15, 7, "  TIME ") == 0 &&
            digits(t, 2) && digits(t + 3, 2) && digits(t + 6, 2))
            out.replace(p, 30, "DATE dd/mm/yyyy  TIME hh.mm.ss");
    }
    return out;
}

}  // namespace testcommon
