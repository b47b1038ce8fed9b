// The edit-descriptor format: the first line of the input is parsed as a format, which
// then writes a few lists of values and reads the rest of the input as records.
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"
#include "recio/format.hpp"
#include "recio/textin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in = fuzz::text(data, size);
    const size_t eol = in.find('\n');
    const std::string_view spec = in.substr(0, eol);
    const std::string records(eol == std::string_view::npos ? std::string_view() : in.substr(eol + 1));

    fuzz::run([&] {
        const recio::Format f(spec);
        // The driver's own budget: a format whose pass writes or performs more than this
        // (the programs take up to 50,000,000 characters) is parsed only, so that every
        // input runs far inside libFuzzer's time per unit in the instrumented build.
        constexpr std::uint64_t kCharacters = 250000, kControls = 100000;
        if (f.pass().characters > kCharacters || f.pass().controls > kControls) return;
        // Each list suits some formats; the others are refused with FormatError.
        const recio::Item ints[] = {42, -7, 0, 123456789};
        const recio::Item reals[] = {-1.5e10, 3.25f, 0.0, 1e-300, 6.02214076e23};
        const recio::Item texts[] = {"A", "SITE 12", ""};
        const recio::Item mixed[] = {7, 2.5, "LABEL", -0.125f};
        // One buffer for every list, as a program writes its records.
        std::string out;
        for (std::span<const recio::Item> items :
             {std::span<const recio::Item>(ints), std::span<const recio::Item>(reals),
              std::span<const recio::Item>(texts), std::span<const recio::Item>(mixed)})
            fuzz::run([&] {
                out.clear();
                f.write(out, items);
            });
        // As a text grid's rows are written: a value that does not fit, fields that run
        // together and text between values are the writer's answers.
        const recio::Format grid(spec, recio::Format::Overflow::error, recio::Format::Fields::apart);
        for (std::span<const recio::Item> items : {std::span<const recio::Item>(reals), std::span<const recio::Item>(mixed)})
            fuzz::run([&] {
                try {
                    out.clear();
                    grid.write(out, items);
                } catch (const recio::FieldOverflow&) {
                } catch (const recio::FieldsTouch&) {
                }
            });

        std::int32_t i = 0;
        float r4 = 0.0f;
        double r8 = 0.0;
        std::string s;
        const recio::Target targets[] = {i, r8, r4, recio::Target(s, 12), r8};
        for (const auto mode : {recio::Format::ShortField::blank, recio::Format::ShortField::error}) {
            std::istringstream stream(records);
            recio::TextIn text_in(stream);
            for (int rec = 0; rec < 4; ++rec)
                if (f.read(text_in, targets, mode) == recio::ReadStatus::end) break;
        }
    });
    return 0;
}
