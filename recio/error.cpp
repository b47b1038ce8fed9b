/*
 * Builds Fatal messages and runs a program body so that a failure ends as one line on the error
 * stream with exit status 1. Standard output is flushed first in every case, so what the run
 * printed comes before the error line.
 */
#include "recio/error.hpp"

#include <new>
#include <ostream>

namespace recio {

namespace {

std::string named(const std::string& message, const std::string& file) {
    if (file.empty()) return message;
    std::string text;
    text.reserve(message.size() + 2 + file.size());
    text.append(message).append(": ").append(file);
    return text;
}

}  // namespace

Fatal::Fatal(const std::string& message, const std::string& file) : std::runtime_error(named(message, file)) {}

int run_program(std::ostream& out, std::ostream& err, std::string_view program, const std::function<void()>& body) {
    try {
        body();
        out.flush();
        return 0;
    } catch (const Fatal& f) {
        out.flush();
        err << f.what() << '\n';
    } catch (const std::bad_alloc&) {
        out.flush();
        err << program << " - INSUFFICIENT MEMORY\n";
    } catch (const std::exception& e) {
        out.flush();
        err << "INTERNAL ERROR - " << e.what() << '\n';
    }
    err.flush();
    return 1;
}

}  // namespace recio
