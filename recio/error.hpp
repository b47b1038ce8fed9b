// Fatal conditions: one exception type carrying the exact message a program prints.
#pragma once

#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace recio {

// A condition that ends the run. what() is the message, printed as one line on
// standard error by the program's main routine.
class Fatal : public std::runtime_error {
public:
    explicit Fatal(const std::string& message) : std::runtime_error(message) {}
};

// A condition that ends the run whose message the program has already printed on
// standard output (as a bad point record is reported there): the run ends as after any
// Fatal, the message also on standard error, so that a script logging standard error
// sees why the run failed.
class Reported : public Fatal {
public:
    explicit Reported(const std::string& message) : Fatal(message) {}
};

[[noreturn]] void fatal(const std::string& message);

// Runs a program's body. A Fatal ends it: standard output is flushed, the message is
// written as one line on `err` (a Reported one too), and the exit status is 1. A normal end
// gives 0.
// Any other exception is reported the same way so that no run ends silently.
int run_program(std::ostream& out, std::ostream& err, const std::function<void()>& body);

}  // namespace recio
