// Free-form reading: the input is read record by record into a few lists of targets, and
// each of its lines alone by the one-line reader.
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"
#include "recio/freeform.hpp"
#include "recio/textin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(fuzz::text(data, size));
    std::int32_t i = 0, j = 0;
    float r4 = 0.0f;
    double r8 = 0.0, q8 = 0.0;
    std::string s, t;
    const recio::Target numbers[] = {i, r8, r4, j, q8};
    const recio::Target labelled[] = {recio::Target(s, 8), i, r8, r8, recio::Target(t, 20)};
    const recio::Target one[] = {r8};
    for (std::span<const recio::Target> targets :
         {std::span<const recio::Target>(numbers), std::span<const recio::Target>(labelled),
          std::span<const recio::Target>(one), std::span<const recio::Target>()}) {
        std::istringstream stream(input);
        recio::TextIn in(stream);
        for (int rec = 0; rec < 64; ++rec)
            if (recio::read_free(in, targets) == recio::ReadStatus::end) break;
    }
    std::istringstream stream(input);
    recio::TextIn in(stream);
    std::string_view line;
    while (in.next(line)) {
        (void)recio::read_free_line(line, numbers);
        (void)recio::read_free_line(line, labelled);
    }
    return 0;
}
