// What the fuzz drivers share: the input as text, files the readers take by name, and the
// run of a reader that may end with one of its own fatal messages.
//
// A driver feeds one input to one reader the way the program does. A recio::Fatal (or a
// format the parser refuses) is the reader's answer to bad bytes and ends the input
// quietly; anything else (a crash, a sanitizer report, another exception, a hang) is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "recio/file.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"
#include "recio/program.hpp"
#include "recio/textin.hpp"

namespace fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process's own for the files a reader takes by name; removed at exit.
class Scratch {
public:
    static Scratch& get() {
        static Scratch s;
        return s;
    }
    // The path of `name` in the folder.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Writes `bytes` as file `name` and returns its path.
    std::string put(const std::string& name, std::string_view bytes) const {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    // Removes file `name` if it is there (an output a run made).
    void remove(const std::string& name) const {
        std::error_code ec;
        std::filesystem::remove(dir_ / name, ec);
    }

private:
    Scratch() {
        // Memory-backed where the machine has it: the readers open their files thousands of
        // times a second.
        std::error_code ec;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path();
        dir_ = base / ("splinesuite_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_;
};

// Runs `body`; the reader's own refusal of the input ends it as a normal return.
inline void run(const std::function<void()>& body) {
    try {
        body();
    } catch (const recio::Fatal&) {
    } catch (const recio::FormatError&) {
    }
}

// Runs a program's road on `directives` with a fixed start time, its printing discarded;
// the reader's own refusal of the input ends it as a normal return.
template <class Road>
void run_program(Road road, const std::string& directives) {
    run([&] {
        std::istringstream in_stream(directives);
        recio::TextIn in(in_stream);
        std::ostringstream out;
        recio::RunOutputs outputs;
        road(in, out, recio::DateTime{2024, 1, 2, 3, 4, 5}, outputs);
    });
}

}  // namespace fuzz
