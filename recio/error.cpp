#include "recio/error.hpp"

#include <new>
#include <ostream>

namespace recio {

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
