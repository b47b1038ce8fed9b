#include "knotedit/frame.hpp"

#include "engine/knot_index.hpp"
#include "recio/dialogue.hpp"
#include "recio/format.hpp"

namespace knotedit {

std::string banner(std::ostream& out, const char* name, const char* purpose, const recio::DateTime& start) {
    static const recio::Format layout("(1X,A,'  VERSION',F4.1,'  11/02/04',/,1X,A)");
    recio::put(out, layout, name, kVersion, purpose);
    return recio::stamp_line(name, recio::format_real('F', kVersion, 4, 1), start);
}

void width_prompt(std::ostream& out) {
    static const recio::Format prompt("(/,' NO. OF CHARACTERS IN SITE LABEL (0 TO',I3,'):')");
    recio::put(out, prompt, engine::kMaxKnotLabel);
}

}  // namespace knotedit
