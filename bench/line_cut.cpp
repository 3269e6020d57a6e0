// The reader alone: every line of each file cut as the jobs cut them (AtEnd, ReadLine,
// LineIsAscii), nothing else done with them. Prints the lines, the CPU time (user + sys, the
// reads included) and the CPU per line; files larger than the page cache measure the disk.
//
// Usage: line_cut FILE...

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "runtime/text_file_reader.h"

namespace {

int Failure(const char* path, const zorvik::runtime::FileError& error) {
    if (error.Why() == zorvik::runtime::FileError::Cause::kErrno) {
        std::fprintf(stderr, "%s: %s\n", path, std::strerror(error.Errno()));
    } else {
        std::fprintf(stderr, "%s: cannot be read (cause %d)\n", path,
                     static_cast<int>(error.Why()));
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: line_cut FILE...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        zorvik::runtime::TextFileReader reader;
        if (!reader.Open(argv[i])) return Failure(argv[i], reader.Error());
        std::uint64_t lines = 0;
        std::uint64_t bytes = 0;
        std::uint64_t ascii = 0;
        std::string_view line;
        const std::clock_t start = std::clock();
        while (!reader.AtEnd() && reader.ReadLine(line)) {
            ++lines;
            bytes += line.size();
            ascii += reader.LineIsAscii() ? 1 : 0;
        }
        const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        if (reader.Error().Failed()) return Failure(argv[i], reader.Error());
        std::printf("%s: %llu lines (%llu ASCII), %llu bytes, %.3f s CPU, %.4f us/line\n", argv[i],
                    static_cast<unsigned long long>(lines), static_cast<unsigned long long>(ascii),
                    static_cast<unsigned long long>(bytes), seconds,
                    lines > 0 ? seconds * 1e6 / static_cast<double>(lines) : 0.0);
    }
    return 0;
}
