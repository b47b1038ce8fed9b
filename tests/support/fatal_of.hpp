// The message of the fatal condition a call ends with, for tests of the suite's stops.
#pragma once

#include <functional>
#include <string>

#include "recio/error.hpp"

namespace testsupport {

// The message of the Fatal that `f` throws, or "" when it returns normally.
inline std::string fatal_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const recio::Fatal& e) {
        return e.what();
    }
    return "";
}

}  // namespace testsupport
