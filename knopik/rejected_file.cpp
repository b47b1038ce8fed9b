/*
 * Formats the records of the rejected points file: one layout, widened once for the file's largest
 * index, and each record appended to the caller's text buffer in it.
 */
#include "knopik/rejected_file.hpp"

#include <algorithm>

#include "engine/knot_index.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"

namespace knopik {

recio::Format rejected_layout(std::int64_t largest) {
    // The base layout is parsed once; each call returns a copy widened for `largest`.
    static const recio::Format layout("(2I6,2(2X,A),I6,F10.5)", recio::widen_ints);
    return layout.widened({largest, largest});
}

void write_rejected_record(std::string& out, const recio::Format& layout, std::int32_t index, std::int32_t neighbour,
                           std::string_view label, std::string_view neighbour_label, int width, std::int32_t rank,
                           double distance) {
    const size_t w = static_cast<size_t>(std::clamp(width, 0, engine::kMaxKnotLabel));
    // a and b stay alive until write returns, because the items only hold views of them.
    const std::string a = recio::fixed_field(label, w), b = recio::fixed_field(neighbour_label, w);
    const recio::Item items[] = {recio::Item(index), recio::Item(neighbour), recio::Item(std::string_view(a)),
                                 recio::Item(std::string_view(b)), recio::Item(rank), recio::Item(distance)};
    layout.write(out, items);
}

}  // namespace knopik
