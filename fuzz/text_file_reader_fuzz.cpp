// The text-file reader against a plain model of the text rules, the input being a whole file.
// The input's first byte picks how the file is read (detected, or one encoding forced) and the
// second the look-ahead that decides between UTF-8 and GBK; the rest is the file. Each file is
// read with several buffer sizes, so that lines, line ends, characters, code units, the marks
// and the NUL after a lead byte all fall across the buffer's end somewhere; and read once more
// as a stream from a pipe, copied as it goes. Besides, well-formed UTF-8 made from the input
// must be cut exactly at its line feeds.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "runtime/descriptor_copy.h"
#include "runtime/file_error.h"
#include "runtime/text_file_reader.h"
#include "tests/runtime/append_utf8.h"

namespace {

using zorvik::fuzz::Require;
using zorvik::fuzz::Show;
using zorvik::runtime::TextEncoding;

constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kCtrlZ = 0x1A;
constexpr zorvik::runtime::FileError kOddByteCount =
    zorvik::runtime::FileError::Cause::kOddByteCount;

bool EndsText(unsigned char c) {
    return c == 0 || c == kCtrlZ;
}

struct Model {
    std::vector<std::string> lines;
    TextEncoding encoding = TextEncoding::kAscii;
    bool mark = false;
    bool odd = false;  // a UTF-16 file of an odd size: no line at all
};

// Decodes the code point at `i` the long way; the number of bytes it takes, or 0 when they are
// ill-formed, or -1 when `text` ends before the character does.
int ModelCharLength(std::string_view text, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = b(i);
    int length;
    std::uint32_t point;
    if (lead >= 0xC0 && lead < 0xE0) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
        point = lead & 0x07;
    } else {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        if (i + k >= text.size()) {
            // Only a prefix that could still be well-formed counts as cut short.
            const std::uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
            const std::uint32_t shift = 6 * static_cast<std::uint32_t>(length - k);
            const std::uint32_t low = point << shift;
            const std::uint32_t high = low | ((1u << shift) - 1);
            if (high < lowest[length] || low > 0x10FFFF || (low >= 0xD800 && high <= 0xDFFF)) {
                return 0;
            }
            return -1;
        }
        const unsigned c = b(i + k);
        if ((c & 0xC0) != 0x80) return 0;
        point = (point << 6) | (c & 0x3F);
    }
    const std::uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < lowest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool ModelIsUtf8(std::string_view window, bool atEnd) {
    for (std::size_t i = 0; i < window.size();) {
        const auto c = static_cast<unsigned char>(window[i]);
        if (EndsText(c)) return true;
        if (c < 0x80) {
            ++i;
            continue;
        }
        const int length = ModelCharLength(window, i);
        if (length == 0) return false;
        if (length < 0) return !atEnd;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

std::string_view MarkOf(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::kUtf8:
            return "\xEF\xBB\xBF";
        case TextEncoding::kUtf16Le:
            return "\xFF\xFE";
        case TextEncoding::kUtf16Be:
            return "\xFE\xFF";
        default:
            return {};
    }
}

// Lines cut byte by byte; `gbk`: a high-bit byte takes the next byte with it.
std::vector<std::string> ModelByteLines(std::string_view file, bool gbk) {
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
            if (gbk && c >= 0x80 && i + 1 < file.size()) {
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

// Lines cut on code units: the file as units, each line back to bytes.
std::vector<std::string> ModelUnitLines(std::string_view file, bool bigEndian) {
    std::vector<unsigned> units;
    for (std::size_t i = 0; i + 1 < file.size(); i += 2) {
        const auto a = static_cast<unsigned char>(file[i]);
        const auto b = static_cast<unsigned char>(file[i + 1]);
        units.push_back(bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    std::vector<std::string> lines;
    std::vector<unsigned> line;
    bool open = false;  // a line has started
    std::size_t k = 0;
    for (; k < units.size() && units[k] != 0 && units[k] != kCtrlZ; ++k) {
        if (units[k] == kLineFeed) {
            if (!line.empty() && line.back() == kCarriageReturn) line.pop_back();
            lines.emplace_back();
            for (unsigned u : line) {
                const char hi = static_cast<char>(u >> 8);
                const char lo = static_cast<char>(u & 0xFF);
                lines.back() += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
            }
            line.clear();
            open = false;
        } else {
            line.push_back(units[k]);
            open = true;
        }
    }
    // The last line: cut by the end of the file or of the text.
    if (open || (k < units.size() && !line.empty())) {
        if (!line.empty() && line.back() == kCarriageReturn) line.pop_back();
        lines.emplace_back();
        for (unsigned u : line) {
            const char hi = static_cast<char>(u >> 8);
            const char lo = static_cast<char>(u & 0xFF);
            lines.back() += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
        }
    }
    return lines;
}

Model ModelRead(std::string_view file, std::optional<TextEncoding> forced, std::size_t lookAhead) {
    Model model;
    std::string_view text = file;
    if (forced) {
        model.encoding = *forced;
        const std::string_view mark = MarkOf(*forced);
        model.mark = !mark.empty() && file.starts_with(mark);
    } else {
        for (TextEncoding e :
             {TextEncoding::kUtf8, TextEncoding::kUtf16Le, TextEncoding::kUtf16Be}) {
            if (file.starts_with(MarkOf(e))) {
                model.encoding = e;
                model.mark = true;
                break;
            }
        }
    }
    if (model.mark) text.remove_prefix(MarkOf(model.encoding).size());
    if (!forced && !model.mark && file.size() >= 2 && (file[0] == '\0' || file[1] == '\0')) {
        // A NUL in the first character, then NULs at odd positions of the first 64 bytes:
        // UTF-16LE; at even ones: UTF-16BE.
        const std::size_t size = std::min<std::size_t>(file.size(), 64) / 2 * 2;
        std::size_t nuls[2] = {0, 0};
        for (std::size_t i = 0; i < size; ++i) nuls[i % 2] += file[i] == '\0';
        const std::size_t units = size / 2;
        for (int odd = 0; odd < 2; ++odd) {
            if (nuls[odd] >= 2 && nuls[odd] * 2 > units && nuls[1 - odd] * 2 < nuls[odd]) {
                model.encoding = odd == 1 ? TextEncoding::kUtf16Le : TextEncoding::kUtf16Be;
            }
        }
    }
    if (model.encoding == TextEncoding::kUtf16Le || model.encoding == TextEncoding::kUtf16Be) {
        if (file.size() % 2 != 0) {
            model.odd = true;
            return model;
        }
        model.lines = ModelUnitLines(text, model.encoding == TextEncoding::kUtf16Be);
        return model;
    }
    if (model.encoding == TextEncoding::kAscii) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (EndsText(c)) break;
            if (c >= 0x80) {
                model.encoding =
                    ModelIsUtf8(text.substr(i, lookAhead), i + lookAhead >= text.size())
                        ? TextEncoding::kUtf8
                        : TextEncoding::kGbk;
                break;
            }
        }
    }
    model.lines = ModelByteLines(text, model.encoding == TextEncoding::kGbk);
    return model;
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
                const Model& expected, const char* how, std::size_t bufferSize) {
    std::size_t count = 0;
    std::string_view line;
    while (!reader.AtEnd()) {
        if (!reader.ReadLine(line)) break;
        if (count >= expected.lines.size() || line != expected.lines[count]) {
            std::fprintf(stderr, "%s, buffer size %zu, line %zu\n", how, bufferSize, count);
            Show("file", bytes);
            Show("read", line);
            if (count < expected.lines.size()) Show("expected", expected.lines[count]);
            zorvik::fuzz::Fail("line differs from the model");
        }
        // The line stands at its offset in the file, and is told ASCII by the bytes in it (in
        // GBK one cut short before a lead byte may be told otherwise).
        const std::uint64_t offset = reader.LineOffset();
        const bool high =
            std::ranges::any_of(line, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        const TextEncoding encoding = reader.Encoding();
        const bool byteEncoding = !zorvik::runtime::IsUtf16(encoding);
        if (offset > bytes.size() || !bytes.substr(offset).starts_with(line) ||
            (reader.LineIsAscii() && (high || !byteEncoding)) ||
            (!reader.LineIsAscii() && !high && byteEncoding && encoding != TextEncoding::kGbk)) {
            std::fprintf(stderr, "%s, buffer size %zu, line %zu: offset %llu, ASCII %d\n", how,
                         bufferSize, count, static_cast<unsigned long long>(offset),
                         reader.LineIsAscii());
            Show("file", bytes);
            Show("read", line);
            zorvik::fuzz::Fail("line offset or ASCII flag wrong");
        }
        ++count;
    }
    if (reader.Error().Failed()) {
        Require(reader.Error() == kOddByteCount, "read error");
        Require(expected.odd, "odd byte count reported for a file the model reads");
        return;
    }
    if (count != expected.lines.size() || reader.Encoding() != expected.encoding ||
        reader.HasByteOrderMark() != expected.mark) {
        std::fprintf(stderr,
                     "%s, buffer size %zu: %zu lines read, %zu expected; encoding %d, %d "
                     "expected\n",
                     how, bufferSize, count, expected.lines.size(),
                     static_cast<int>(reader.Encoding()), static_cast<int>(expected.encoding));
        Show("file", bytes);
        zorvik::fuzz::Fail("reading differs from the model");
    }
    // The end stays the end.
    Require(reader.AtEnd(), "end test after the end");
    Require(reader.ReadLine(line) && line.empty(), "line read after the end");
    Require(!reader.Error().Failed(), "error");
}

struct Setting {
    std::optional<TextEncoding> forced;
    std::size_t lookAhead;
};

void CheckFile(const MemoryFile& file, std::string_view bytes, const Setting& setting,
               const Model& expected, std::size_t bufferSize) {
    zorvik::runtime::TextFileReader reader(bufferSize, setting.lookAhead);
    reader.ReadAs(setting.forced);
    Require(reader.Open(file.Path()), "open");
    Require(reader.Size() == bytes.size(), "size");
    CheckLines(reader, bytes, expected, "file", bufferSize);
    Require(!expected.odd || reader.Error() == kOddByteCount, "odd byte count not reported");
}

// A pipe read once, copied as it is read: the copy is the start of what the pipe carried, and it
// reads as the same lines. A stream's size is unknown, so an odd UTF-16 stream fails only when
// its end is reached.
void CheckStream(MemoryFile& copy, std::string_view bytes, const Setting& setting,
                 const Model& expected, std::size_t bufferSize) {
    int ends[2];
    Require(::pipe2(ends, O_CLOEXEC) == 0, "pipe");
    // The inputs are far shorter than a pipe's capacity.
    Require(::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
            "write to the pipe");
    ::close(ends[1]);
    copy.Clear();
    {
        zorvik::runtime::TextFileReader reader(bufferSize, setting.lookAhead);
        reader.ReadAs(setting.forced);
        Require(reader.OpenDescriptor(ends[0]), "open a descriptor");
        Require(reader.Size() == 0, "size of a pipe");
        zorvik::runtime::DescriptorCopy tap(copy.Fd());
        reader.Tap(&tap);
        if (expected.odd) {
            std::string_view line;
            while (!reader.AtEnd() && reader.ReadLine(line)) {
            }
            Require(!reader.Error().Failed() || reader.Error() == kOddByteCount,
                    "read error of an odd stream");
        } else {
            CheckLines(reader, bytes, expected, "pipe", bufferSize);
        }
        Require(!reader.TapFailed(), "copy failed");
    }
    ::close(ends[0]);
    const std::string copied = copy.Contents();
    // The last read may have brought half a code unit past the text's end (a buffer of an odd
    // size): the lines are in the whole units.
    std::string_view whole = copied;
    if (zorvik::runtime::IsUtf16(expected.encoding) && whole.size() % 2 != 0) {
        whole.remove_suffix(1);
    }
    if (!bytes.starts_with(copied) ||
        (!expected.odd &&
         ModelRead(whole, setting.forced, setting.lookAhead).lines != expected.lines)) {
        std::fprintf(stderr, "buffer size %zu\n", bufferSize);
        Show("pipe", bytes);
        Show("copy", copied);
        zorvik::fuzz::Fail("the copy of a stream is not what was read");
    }
}

// Well-formed UTF-8 made from the input: its line feeds where the input has them, every other
// byte a character of one to four bytes (never NUL or Ctrl-Z). Auto-detected, it is read as
// UTF-8 and cut exactly at its line feeds.
void CheckUtf8Property(MemoryFile& file, std::string_view input) {
    std::string text = "\xE4\xB8\xAD";  // one multi-byte character at least
    for (const char c : input) {
        const auto b = static_cast<unsigned char>(c);
        std::uint32_t point = b;
        if (b == 0 || b == kCtrlZ) point = '.';
        if (b >= 0x80) point = b < 0xC0 ? 0x80 + b : b < 0xF0 ? 0x4E00 + 97 * b : 0x1F600 + b;
        zorvik::testing::AppendUtf8(text, point);
    }
    std::vector<std::string> expected;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        expected.push_back(std::move(line));
        at = end + 1;
    }
    file.Write(text);
    for (const std::size_t bufferSize : {4, 7, 4096}) {
        zorvik::runtime::TextFileReader reader(bufferSize);
        Require(reader.Open(file.Path()), "open");
        std::vector<std::string> lines;
        std::string_view line;
        while (!reader.AtEnd() && reader.ReadLine(line)) lines.emplace_back(line);
        if (reader.Encoding() != TextEncoding::kUtf8 || lines != expected) {
            std::fprintf(stderr, "buffer size %zu\n", bufferSize);
            Show("UTF-8 text", text);
            zorvik::fuzz::Fail("well-formed UTF-8 not cut at its line feeds");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file("text_file_reader_fuzz");
    static MemoryFile copy("text_file_reader_fuzz_copy");
    if (size < 2) return 0;
    static const std::optional<TextEncoding> kModes[] = {
        std::nullopt,        std::nullopt,           TextEncoding::kGbk,
        TextEncoding::kUtf8, TextEncoding::kUtf16Le, TextEncoding::kUtf16Be,
    };
    const Setting setting{kModes[data[0] % 6], data[1] >= 0x80
                                                   ? zorvik::runtime::TextFileReader::kLookAhead
                                                   : 1 + std::size_t{data[1]} % 16};
    const std::string_view bytes = zorvik::fuzz::AsText(data + 2, size - 2);
    file.Write(bytes);
    const Model expected = ModelRead(bytes, setting.forced, setting.lookAhead);
    // 67: a block of 64 bytes, and the three after it, where the stops are found 64 at a time.
    for (const std::size_t bufferSize : {4, 5, 16, 67, 251}) {
        CheckFile(file, bytes, setting, expected, bufferSize);
    }
    for (const std::size_t bufferSize : {4, 251}) {
        CheckStream(copy, bytes, setting, expected, bufferSize);
    }
    CheckUtf8Property(file, bytes);
    return 0;
}
