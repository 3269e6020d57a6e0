// The text-file reader against a plain model of the text rules, the input being a whole file.
// Each file is read with several buffer sizes, so that lines, line ends, double-byte characters
// and the NUL after a lead byte all fall across the buffer's end somewhere; and read once more as
// a stream from a pipe, copied as it goes.

#include <fcntl.h>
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

// A memory file, rewritten for every input and read by its path or its descriptor.
class MemoryFile {
  public:
    explicit MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {
        Require(fd_ >= 0, "memfd_create");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    void Write(std::string_view bytes) {
        Clear();
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            Require(n > 0, "pwrite");
            done += static_cast<std::size_t>(n);
        }
    }
    void Clear() {
        Require(::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0, "empty a memory file");
    }
    std::string Contents() const {
        std::string contents;
        char chunk[4096];
        ssize_t n;
        while ((n = ::pread(fd_, chunk, sizeof chunk, static_cast<off_t>(contents.size()))) > 0) {
            contents.append(chunk, static_cast<std::size_t>(n));
        }
        Require(n == 0, "pread");
        return contents;
    }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }

  private:
    int fd_;
    std::string path_;
};

// Reads every line from an open reader and holds them to the model.
void CheckLines(zorvik::runtime::TextFileReader& reader, std::string_view bytes,
                const std::vector<std::string>& expected, const char* how, std::size_t bufferSize) {
    std::size_t count = 0;
    std::string_view line;
    while (!reader.AtEnd()) {
        Require(reader.ReadLine(line), "read line");
        if (count >= expected.size() || line != expected[count]) {
            std::fprintf(stderr, "%s, buffer size %zu, line %zu\n", how, bufferSize, count);
            Show("file", bytes);
            Show("read", line);
            if (count < expected.size()) Show("expected", expected[count]);
            zorvik::fuzz::Fail("line differs from the model");
        }
        ++count;
    }
    if (count != expected.size()) {
        std::fprintf(stderr, "%s, buffer size %zu: %zu lines read, %zu expected\n", how, bufferSize,
                     count, expected.size());
        Show("file", bytes);
        zorvik::fuzz::Fail("line count differs from the model");
    }
    // The end stays the end.
    Require(reader.AtEnd(), "end test after the end");
    Require(reader.ReadLine(line) && line.empty(), "line read after the end");
    Require(reader.Error() == 0, "error");
}

void CheckFile(const MemoryFile& file, std::string_view bytes,
               const std::vector<std::string>& expected, std::size_t bufferSize) {
    zorvik::runtime::TextFileReader reader(bufferSize);
    Require(reader.Open(file.Path()), "open");
    Require(reader.Size() == bytes.size(), "size");
    CheckLines(reader, bytes, expected, "file", bufferSize);
}

// A pipe read once, copied as it is read: the copy is the start of what the pipe carried, and it
// reads as the same lines.
void CheckStream(MemoryFile& copy, std::string_view bytes, const std::vector<std::string>& expected,
                 std::size_t bufferSize) {
    int ends[2];
    Require(::pipe2(ends, O_CLOEXEC) == 0, "pipe");
    // The inputs are far shorter than a pipe's capacity.
    Require(::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
            "write to the pipe");
    ::close(ends[1]);
    copy.Clear();
    {
        zorvik::runtime::TextFileReader reader(bufferSize);
        Require(reader.OpenDescriptor(ends[0]), "open a descriptor");
        Require(reader.Size() == 0, "size of a pipe");
        reader.CopyTo(copy.Fd());
        CheckLines(reader, bytes, expected, "pipe", bufferSize);
        Require(!reader.CopyFailed(), "copy failed");
    }
    ::close(ends[0]);
    const std::string copied = copy.Contents();
    if (!bytes.starts_with(copied) || ModelLines(copied) != expected) {
        std::fprintf(stderr, "buffer size %zu\n", bufferSize);
        Show("pipe", bytes);
        Show("copy", copied);
        zorvik::fuzz::Fail("the copy of a stream is not what was read");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file("text_file_reader_fuzz");
    static MemoryFile copy("text_file_reader_fuzz_copy");
    const std::string_view bytes = zorvik::fuzz::AsText(data, size);
    file.Write(bytes);
    const std::vector<std::string> expected = ModelLines(bytes);
    for (const std::size_t bufferSize : {2, 3, 5, 16, 251}) {
        CheckFile(file, bytes, expected, bufferSize);
    }
    for (const std::size_t bufferSize : {2, 251}) {
        CheckStream(copy, bytes, expected, bufferSize);
    }
    return 0;
}
