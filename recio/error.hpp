// Fatal conditions: one exception type carrying the exact message a program prints.
#pragma once

#include <functional>
#include <iosfwd>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace recio {

// A condition that ends the run. what() is the message, printed as one line on
// standard error by the program's main routine. A message about a named file carries the
// name: what() is then the message, ": " and the name (a blank name adds nothing).
class Fatal : public std::runtime_error {
public:
    explicit Fatal(const std::string& message) : std::runtime_error(message) {}
    Fatal(const std::string& message, const std::string& file);
};

// A condition that ends the run whose message the program has already printed on
// standard output (as a bad point record is reported there): the run ends as after any
// Fatal, the message also on standard error, so that a script logging standard error
// sees why the run failed.
class Reported : public Fatal {
public:
    explicit Reported(const std::string& message) : Fatal(message) {}
};

// Runs `alloc`, the allocation of one stage of a run: memory refused there ends the run
// with the stage's own `message`. Memory refused anywhere else ends it with the program's
// message (run_program).
template <class F>
void allocate_or_fail(const std::string& message, F&& alloc) {
    try {
        alloc();
    } catch (const std::bad_alloc&) {
        throw Fatal(message);
    } catch (const std::length_error&) {
        throw Fatal(message);
    }
}

// Runs the body of the program named `program` (upper case). A Fatal ends it: standard
// output is flushed, the message is written as one line on `err` (a Reported one too), and
// the exit status is 1. A normal end gives 0. Memory refused without a stage's message
// ends it the same way with "PROGRAM - INSUFFICIENT MEMORY".
// Any other exception is reported the same way so that no run ends silently.
int run_program(std::ostream& out, std::ostream& err, std::string_view program, const std::function<void()>& body);

}  // namespace recio
