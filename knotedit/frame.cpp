/*
 * Prints the site label width prompt, filling its upper limit from engine::kMaxKnotLabel; the
 * format is parsed once, on first call.
 */
#include "knotedit/frame.hpp"

#include "engine/knot_index.hpp"
#include "recio/dialogue.hpp"
#include "recio/format.hpp"

namespace knotedit {

void width_prompt(std::ostream& out) {
    static const recio::Format prompt("(/,' NO. OF CHARACTERS IN SITE LABEL (0 TO',I3,'):')", recio::widen_ints);
    recio::put(out, prompt, engine::kMaxKnotLabel);
}

}  // namespace knotedit
