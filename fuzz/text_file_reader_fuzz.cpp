// The text-file reader against a plain model of the text rules, the input being a whole file.
// Each file is read with several buffer sizes, so that lines, line ends, double-byte characters
// and the NUL after a lead byte all fall across the buffer's end somewhere.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "runtime/text_file_reader.h"

namespace {

using zorvik::fuzz::Require;
using zorvik::fuzz::Show;

constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kCtrlZ = 0x1A;

bool EndsText(unsigned char c) {
    return c == 0 || c == kCtrlZ;
}

// The lines of a whole file, byte by byte as the rules say.
std::vector<std::string> ModelLines(std::string_view file) {
    std::vector<std::string> lines;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(file[i]); };
    std::size_t at = 0;
    while (at < file.size() && !EndsText(byte(at))) {
        std::size_t i = at;
        std::size_t cut = file.size();
        std::size_t next = file.size();
        while (i < file.size()) {
            const unsigned char c = byte(i);
            if (c == kLineFeed) {
                cut = i;
                next = i + 1;
                break;
            }
            if (EndsText(c)) {
                cut = next = i;
                break;
            }
            if (c >= 0x80 && i + 1 < file.size()) {
                if (byte(i + 1) == 0) {
                    // The NUL ends the text; the lead byte before it is no part of the line.
                    cut = i;
                    next = i + 1;
                    break;
                }
                i += 2;
                continue;
            }
            ++i;
        }
        std::string line(file.substr(at, cut - at));
        if (!line.empty() && static_cast<unsigned char>(line.back()) == kCarriageReturn) {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        at = next;
    }
    return lines;
}

// A memory file reached by a path, rewritten for every input.
class MemoryFile {
  public:
    MemoryFile() : fd_(::memfd_create("text_file_reader_fuzz", MFD_CLOEXEC)) {
        Require(fd_ >= 0, "memfd_create");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    void Write(std::string_view bytes) {
        Require(::ftruncate(fd_, 0) == 0, "ftruncate");
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            Require(n > 0, "pwrite");
            done += static_cast<std::size_t>(n);
        }
    }
    const std::string& Path() const { return path_; }

  private:
    int fd_;
    std::string path_;
};

void CheckWithBufferSize(const MemoryFile& file, std::string_view bytes,
                         const std::vector<std::string>& expected, std::size_t bufferSize) {
    zorvik::runtime::TextFileReader reader(bufferSize);
    Require(reader.Open(file.Path()), "open");
    Require(reader.Size() == bytes.size(), "size");
    std::size_t count = 0;
    std::string_view line;
    while (!reader.AtEnd()) {
        Require(reader.ReadLine(line), "read line");
        if (count >= expected.size() || line != expected[count]) {
            std::fprintf(stderr, "buffer size %zu, line %zu\n", bufferSize, count);
            Show("file", bytes);
            Show("read", line);
            if (count < expected.size()) Show("expected", expected[count]);
            zorvik::fuzz::Fail("line differs from the model");
        }
        ++count;
    }
    if (count != expected.size()) {
        std::fprintf(stderr, "buffer size %zu: %zu lines read, %zu expected\n", bufferSize, count,
                     expected.size());
        Show("file", bytes);
        zorvik::fuzz::Fail("line count differs from the model");
    }
    // The end stays the end.
    Require(reader.AtEnd(), "end test after the end");
    Require(reader.ReadLine(line) && line.empty(), "line read after the end");
    Require(reader.Error() == 0, "error");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    const std::string_view bytes = zorvik::fuzz::AsText(data, size);
    file.Write(bytes);
    const std::vector<std::string> expected = ModelLines(bytes);
    for (const std::size_t bufferSize : {2, 3, 5, 16, 251}) {
        CheckWithBufferSize(file, bytes, expected, bufferSize);
    }
    return 0;
}
