#include "engine/knot_index.hpp"

#include <algorithm>

#include "recio/freeform.hpp"

namespace engine {

namespace {
const recio::Format kIndexOnly("(I6)");
const recio::Format kIndexLabel("(I6,2X,A)");
}  // namespace

void write_knot_record(std::string& out, std::int32_t index, std::string_view label, int width) {
    width = std::clamp(width, 0, kMaxKnotLabel);
    if (width == 0) {
        const recio::Item items[] = {recio::Item(index)};
        kIndexOnly.write(out, items);
        return;
    }
    const std::string field = recio::fixed_field(label, static_cast<size_t>(width));
    const recio::Item items[] = {recio::Item(index), recio::Item(std::string_view(field))};
    kIndexLabel.write(out, items);
}

recio::ReadStatus read_knot_index(recio::TextIn& in, std::int32_t& index) {
    const recio::Target targets[] = {recio::Target(index)};
    return recio::read_free(in, targets);
}

recio::ReadStatus read_knot_record(recio::TextIn& in, int width, std::int32_t& index, std::string& label) {
    width = std::clamp(width, 0, kMaxKnotLabel);
    if (width == 0) {
        label.clear();
        const recio::Target targets[] = {recio::Target(index)};
        return recio::read_free(in, targets);
    }
    const recio::Target targets[] = {recio::Target(index), recio::Target(label, width)};
    return recio::read_free(in, targets);
}

}  // namespace engine
