// Reading a record of counts that the suite writes in Iw fields and that a user may type
// free-form.
//
// The suite writes such counts right-adjusted in Iw fields (a count that outgrows its
// field widened, recio/int_fields.hpp); a count that fills its w columns touches the one
// before it, so blanks alone cannot split the record. A record typed by hand holds the
// counts free-form: separated by blanks or commas, in fields of any width, or continued
// on the next line. The two are told apart by what the record holds:
//   1. a record that blanks and commas divide into exactly as many values as there are
//      counts is read free-form (where such a record also reads by its columns, both give
//      the same values: no two fields of it touch);
//   2. any other record is read by its Iw columns when it divides into them;
//   3. failing that, it is read free-form, continuing on the next records until every
//      count has a value (what follows the last on its line is ignored).
#pragma once

#include <cstdint>
#include <span>

#include "recio/format.hpp"
#include "recio/textin.hpp"

namespace recio {

// Reads one record of counts into `values` as above; w is the width of the Iw fields.
// end: no record left, or the input ends before every count has a value; error: a value
// that is not a 32-bit integer, or a record too long to read.
ReadStatus read_count_record(TextIn& in, int w, std::span<std::int32_t* const> values);

}  // namespace recio
