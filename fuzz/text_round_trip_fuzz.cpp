// Any Unicode text written in each output encoding reads back as the same characters, and read
// as a job reads an input (its encoding detected) and written again gives the same bytes. The
// input is taken three bytes to a code point; line feeds cut it into lines, and the characters
// that end a text or a line (NUL, Ctrl-Z, carriage return) are left out.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "runtime/text_converter.h"
#include "runtime/text_file_reader.h"
#include "runtime/text_file_writer.h"
#include "tests/runtime/append_utf8.h"

namespace {

using zorvik::fuzz::Require;
using zorvik::fuzz::Show;
using zorvik::runtime::TextConverter;
using zorvik::runtime::TextEncoding;
using zorvik::runtime::TextFileReader;
using zorvik::runtime::TextFileWriter;
using Lines = std::vector<std::string>;
using zorvik::testing::AppendUtf8;

// The private-use code points whose GB18030 codes moved in 2022: written in their 2022 code,
// they read back as the character that had that code in 2005, by design (see TextConverter).
bool MovedPrivateUse(std::uint32_t c) {
    static constexpr std::uint32_t kMoved[] = {0xE78D, 0xE78E, 0xE78F, 0xE790, 0xE791, 0xE792,
                                               0xE793, 0xE794, 0xE795, 0xE796, 0xE81E, 0xE826,
                                               0xE82B, 0xE82C, 0xE832, 0xE843, 0xE854, 0xE864,
                                               0xE816, 0xE817, 0xE818, 0xE831, 0xE83B, 0xE855};
    for (const std::uint32_t moved : kMoved) {
        if (c == moved) return true;
    }
    return false;
}

Lines MakeLines(const std::uint8_t* data, std::size_t size) {
    Lines lines(1);
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        // Mostly below U+10000, where GBK's two-byte forms and the moved characters lie.
        std::uint32_t c = (std::uint32_t{data[i]} << 16) | (data[i + 1] << 8) | data[i + 2];
        c = (c & 0x800000) != 0 ? c % 0x110000 : c & 0xFFFF;
        // A text that starts with U+FEFF and has no mark reads as if it had one.
        const bool first = lines.size() == 1 && lines[0].empty();
        if (c == '\n') {
            lines.emplace_back();
        } else if (c != 0 && c != 0x1A && c != '\r' && (c < 0xD800 || c > 0xDFFF) &&
                   !(first && c == 0xFEFF) && !MovedPrivateUse(c)) {
            AppendUtf8(lines.back(), c);
        }
    }
    return lines;
}

struct MemoryFile {
    MemoryFile() : fd(::memfd_create("round-trip", 0)) { Require(fd >= 0, "memfd_create"); }
    ~MemoryFile() { ::close(fd); }
    std::string Bytes() const {
        std::string bytes;
        char buffer[4096];
        ::lseek(fd, 0, SEEK_SET);
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
        ::lseek(fd, 0, SEEK_SET);
        return bytes;
    }
    int fd;
};

// The lines in `encoding`, as a job gives them to the writer (UTF-16 output takes UTF-8).
void Write(const Lines& lines, TextEncoding encoding, bool mark, const MemoryFile& file) {
    TextFileWriter writer(64);
    Require(writer.BeginStream(file.fd), "begin");
    writer.SetEncoding(encoding, mark);
    TextConverter converter;
    const bool convert = encoding == TextEncoding::kGbk;
    Require(!convert || converter.Open(TextEncoding::kUtf8, encoding), "open converter");
    for (const std::string& line : lines) {
        std::string_view written = line;
        Require(!convert || converter.Convert(line, written), "every character has a form");
        Require(writer.WriteLine(written), "write");
    }
    Require(writer.Commit(), "commit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Lines lines = MakeLines(data, size);
    for (const TextEncoding encoding : {TextEncoding::kGbk, TextEncoding::kUtf8,
                                        TextEncoding::kUtf16Le, TextEncoding::kUtf16Be}) {
        MemoryFile file;
        const bool mark =
            encoding != TextEncoding::kGbk && (size % 2 == 1 || encoding != TextEncoding::kUtf8);
        Write(lines, encoding, mark, file);
        const std::string bytes = file.Bytes();

        // Read in its own encoding, each line converted back gives the characters written.
        TextFileReader reader(16);
        reader.ReadAs(encoding);
        Require(reader.OpenDescriptor(file.fd), "open");
        TextConverter back;
        Require(back.Open(encoding, TextEncoding::kUtf8), "open converter back");
        std::size_t count = 0;
        std::string_view line;
        while (!reader.AtEnd()) {
            Require(reader.ReadLine(line), "read");
            std::string_view text;
            Require(back.Convert(line, text), "every written form reads");
            if (count >= lines.size() || text != lines[count]) {
                Show("written", count < lines.size() ? lines[count] : "");
                Show("read back", text);
                Show("file", bytes);
                zorvik::fuzz::Fail("a line read back is not the line written");
            }
            ++count;
        }
        Require(count == lines.size(), "as many lines read as written");

        // Read as a job reads it and written again: the same bytes.
        ::lseek(file.fd, 0, SEEK_SET);
        TextFileReader detecting(16);
        Require(detecting.OpenDescriptor(file.fd), "open detecting");
        Lines read;
        while (!detecting.AtEnd()) {
            Require(detecting.ReadLine(line), "read detecting");
            read.emplace_back(line);
        }
        TextEncoding found = detecting.Encoding();
        if (found == TextEncoding::kAscii) found = TextEncoding::kGbk;
        MemoryFile again;
        TextFileWriter writer(64);
        Require(writer.BeginStream(again.fd), "begin again");
        writer.SetEncoding(found, detecting.HasByteOrderMark());
        for (const std::string& text : read) {
            // A UTF-16 text goes to the writer in UTF-8.
            std::string_view written = text;
            TextConverter toUtf8;
            if (zorvik::runtime::IsUtf16(found)) {
                Require(toUtf8.Open(found, TextEncoding::kUtf8) && toUtf8.Convert(text, written),
                        "UTF-16 to UTF-8");
            }
            Require(writer.WriteLine(written), "write again");
        }
        Require(writer.Commit(), "commit again");
        if (again.Bytes() != bytes) {
            Show("first", bytes);
            Show("again", again.Bytes());
            zorvik::fuzz::Fail("a text read and written again changed");
        }
    }
    return 0;
}
