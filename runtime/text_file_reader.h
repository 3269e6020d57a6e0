#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/byte_buffer.h"
#include "runtime/byte_tap.h"
#include "runtime/descriptor_io.h"
#include "runtime/file_error.h"
#include "runtime/text_encoding.h"
#include "runtime/text_file_handle.h"

namespace zorvik::runtime {

// Reads a text file line by line, for speed: large buffered reads, and each line handed out as a
// view into the buffer (only a line that crosses the buffer's end is gathered in a string of the
// reader's own). Lines have no length limit. Each line is handed out in the file's encoding.
//
// The encoding (unless one is forced, see ReadAs):
// - a byte-order mark decides: EF BB BF is UTF-8, FF FE UTF-16LE, FE FF UTF-16BE; the mark is
//   no part of the first line;
// - without a mark, the first kUtf16Window bytes (or the whole text, if shorter) may tell
//   UTF-16, never when they hold no NUL:
//   - a text whose first or second byte is NUL (mostly text that ASCII could hold): more than
//     half of the first kUtf16Head bytes at odd positions NUL (at least two), and fewer than
//     half as many at even ones, is UTF-16LE; the other way round UTF-16BE;
//   - text of any script (a CJK text may hold no NUL but its line ends), of an even size: two
//     line feeds 0A 00 at even offsets, none of the form 00 0A there nor 0A 00 at odd ones, and
//     more NULs at odd offsets than at even ones, is UTF-16LE; the other way round UTF-16BE. A
//     byte text (GBK, UTF-8) holds no NUL before its end, so only its last line feed can look
//     so: one line feed tells only as a CR LF (0D 00 0A 00), or when the bytes before the first
//     NUL hold a control character that no text has. A first line longer than the window
//     hides a text's line feeds: it is read as a byte text;
//   a stream stops waiting for the window when the bytes at hand end in a line feed and hold
//   no NUL (a line typed at a terminal);
// - otherwise the text is ASCII up to its first byte with the high bit set; from there the
//   reader looks ahead (kLookAhead bytes, or to the end of the text): well-formed UTF-8 is
//   UTF-8, anything else GBK. The bytes looked at stay in the buffer, so nothing is read twice.
//
// The text rules of GBK (and ASCII):
// - a line ends at a line feed, which is consumed and not part of the line;
// - a NUL or Ctrl-Z byte ends the text: the line before it counts, nothing after it is read;
// - a byte with its high bit set takes the next byte with it, so a line feed or Ctrl-Z right
//   after it does not end the line; a NUL right after it ends the text, and the high-bit byte
//   is then not part of the line;
// - the end of the file ends the last line, which needs no line end;
// - one carriage return at the end of the cut line is dropped; any other stays.
// UTF-8 follows the same rules except that every line feed, NUL and Ctrl-Z counts, whatever
// byte comes before it. UTF-16 follows them on code units (U+000A, U+000D, U+0000, U+001A); a
// UTF-16 file with an odd number of bytes fails with FileError::Cause::kOddByteCount.
//
// A read error is reported (Error()), never taken for the end of the file.
//
// Lines of the byte encodings are cut from stop masks: the line feeds, NULs and Ctrl-Zs of 64
// bytes at a time (in ASCII the high-bit bytes too) are found at once, and each line then costs
// taking the next bit. Anything but a line feed that ends the line within the bytes at hand (a
// text end, the decision, a refill, a GBK lead byte before it) takes the full path, which cuts
// that line from its start again.
class TextFileReader {
  public:
    static constexpr std::size_t kDefaultBufferSize = std::size_t{1} << 20;
    static constexpr std::size_t kLookAhead = 4096;
    static constexpr std::size_t kUtf16Head = 64;
    static constexpr std::size_t kUtf16Window = std::size_t{64} << 10;

    // `lookAhead`: how many bytes from the first non-ASCII byte decide between UTF-8 and GBK
    // (tests choose fewer).
    explicit TextFileReader(std::size_t bufferSize = kDefaultBufferSize,
                            std::size_t lookAhead = kLookAhead);
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    // Opens a file for reading only. False when it cannot be opened or is no regular file;
    // Error() then says why: EISDIR for a folder, Cause::kNotRegularFile for a device,
    // FIFO or socket (which is not opened at all).
    bool Open(const std::string& path);
    // Opens `path` as Open does, into `file`, which the caller keeps open for as long as it
    // wants to read the file again (a rename over the path then changes nothing); why it
    // failed, no error when it did not.
    static FileError OpenFile(const std::string& path, TextFileHandle& file);
    // Reads `file` (from OpenFile, still the caller's) from byte `offset` on, which must be
    // the start of a line (see ContinueIn). False (errno in Error()) when the offset cannot be
    // set.
    bool Read(TextFileHandle& file, std::uint64_t offset);
    // Where a reading of `file` may begin (see Read) at or after byte `from`: behind the first
    // line feed within 64 KiB that ends a line of a text read in `encoding` (ASCII: one still to
    // be decided between UTF-8 and GBK; not UTF-16), whatever stands before `from`. False when
    // there is none.
    static bool FindLineStart(const TextFileHandle& file, std::uint64_t from, TextEncoding encoding,
                              std::uint64_t& start);
    // Reads from `fd` (standard input, for one), which stays open and the caller's: Close
    // does not close it. Any kind of file is read; Size() is 0 unless it is a regular file.
    // False (EBADF) when `fd` is not an open descriptor.
    bool OpenDescriptor(int fd);
    // For a reading opened at a line after the start of a text (see LineOffset): reads on in
    // `encoding`, the one the text was read in up to its end, and looks for no byte-order mark.
    void ContinueIn(TextEncoding encoding) noexcept {
        encoding_ = encoding;
        started_ = true;
        Forget();
    }
    // From the first byte of the last line read on (before the first line: from the next byte),
    // every byte read is also given to `tap` (not owned), up to the reading's end; nullptr
    // stops it, and so does Close. A failure of the tap fails the reading: Error() holds its
    // errno value and TapFailed() is true.
    void Tap(ByteTap* tap);
    bool TapFailed() const noexcept { return tapFailed_; }
    // The text ends after this many more bytes (counted from the reading's start), whatever
    // follows in the file.
    void LimitTo(std::uint64_t bytes) noexcept { limit_ = bytes; }
    // Reads the bytes left up to the end of the file or the limit and drops them (the tap
    // still takes them). False on a read error.
    bool SkipRest();
    void Close();
    bool IsOpen() const noexcept { return fd_ >= 0; }

    // For the files opened from now on: read every file in `encoding` (nullopt: detect it).
    // Forced GBK reads every byte as GBK, a byte-order mark too; forced UTF-8 or UTF-16 skips
    // its own mark only.
    void ReadAs(std::optional<TextEncoding> encoding) noexcept { forced_ = encoding; }
    // A read of a pipe or a terminal that a signal cuts short fails with EINTR when `stop`
    // says so, rather than waiting on for input (it is retried otherwise).
    void StopWhen(StopCheck stop) { stop_ = std::move(stop); }
    // The encoding the lines so far were read in; it can change once, from kAscii to GBK or
    // UTF-8, in the line where the first non-ASCII byte is. Known from the first AtEnd on.
    TextEncoding Encoding() const noexcept { return encoding_; }
    // Whether the file started with a byte-order mark (known from the first AtEnd on).
    bool HasByteOrderMark() const noexcept { return hasMark_; }

    // True when there is no more line: no file open, the end of the file, the end of the text
    // (NUL or Ctrl-Z), or a read error (see Error()).
    bool AtEnd() {
        if (quick_ && begin_ != end_) {
            const auto first = static_cast<unsigned char>(buffer_[begin_]);
            if (first != 0 && first != kCtrlZ) return false;
        }
        return LookForEnd();
    }
    // Whether a NUL or Ctrl-Z ended the text.
    bool TextEnded() const noexcept { return textEnded_; }
    // After a NUL or Ctrl-Z ended the text: where it stands, in bytes from the reading's start.
    std::uint64_t TextEndOffset() const noexcept { return textEndAt_; }
    // After a NUL or Ctrl-Z ended the text: how many bytes follow it, up to the end of the file
    // (a stream is read to its end to count them). False on a read error.
    bool BytesAfterTextEnd(std::uint64_t& bytes);
    // The next line, valid until the next call on the reader. False only on a read error.
    bool ReadLine(std::string_view& line) {
        if (quick_) {
            if (stops_ == 0) ScanOn();
            if (stops_ != 0) {
                const std::size_t at =
                    scanBase_ + static_cast<std::size_t>(std::countr_zero(stops_));
                const char* data = buffer_.data();
                if (data[at] == '\n' && (!gbk_ || LineFeedEndsLine(at))) {
                    // The stop and every bit before it.
                    const std::uint64_t through = stops_ ^ (stops_ - 1);
                    lineAscii_ = ((highs_ & through) | highsBefore_) == 0;
                    stops_ &= stops_ - 1;
                    highs_ &= ~through;
                    highsBefore_ = 0;
                    lineStart_ = bytesRead_ - (end_ - begin_);
                    lineGathered_ = false;
                    std::size_t size = at - begin_;
                    if (size != 0 && data[at - 1] == '\r') --size;
                    line = {data + begin_, size};
                    begin_ = at + 1;
                    return true;
                }
            }
        }
        return CutLine(line);
    }
    // Whether the bytes read so far may hold a GB18030 code of 2005 that 2022 moved (82, 84, 95
    // or 96, a digit 0-6, a high-bit byte, a digit; looked for as the bytes come in): only then
    // need a GBK line be mended (see GbkFormMender).
    bool MayHoldOldGbkCodes() const noexcept { return oldGbkCode_; }
    // True only when the last line read has no byte with the high bit set (always so while the
    // encoding is kAscii; never in UTF-16), found in the same scan as its end: its blanks are
    // then ASCII spaces alone. A line cut short before a lead byte may be ASCII all the same.
    bool LineIsAscii() const noexcept { return lineAscii_; }

    // Why the last failure failed: its errno value or cause; no error when none.
    const FileError& Error() const noexcept { return error_; }
    std::uint64_t Size() const noexcept { return size_; }
    std::uint64_t BytesRead() const noexcept { return bytesRead_; }
    // Where the last line read starts, in bytes from the reading's start; 0 before the first.
    std::uint64_t LineOffset() const noexcept { return lineStart_; }

  private:
    static constexpr unsigned char kCtrlZ = 0x1A;

    // AtEnd beyond a line at hand.
    bool LookForEnd();
    bool AtEndFull();
    // ReadLine's full path: every encoding, every rule, from the line's start.
    bool CutLine(std::string_view& line);
    bool CutLineFull(std::string_view& line);
    // In GBK, whether the line feed at buffer_[at], the first stop of the line, ends it: an even
    // run of high-bit bytes before it (back to the line's start) pairs up, an odd one ends in a
    // lead byte, which takes the line feed with it. False, for the full path to tell, when the
    // run reaches back past the block.
    bool LineFeedEndsLine(std::size_t at) const noexcept {
        const auto bit = static_cast<unsigned>(at - scanBase_);
        const unsigned run = bit == 0 ? 0 : std::countl_one(highs_ << (64 - bit));
        return run % 2 == 0 && (run < bit || begin_ >= scanBase_);
    }
    // Finds the stops of the bytes behind scanEnd_, a block at a time, up to the first block
    // that has one or to end_.
    void ScanOn() noexcept;
    // The stop masks no longer tell (the buffer moved or the line was cut the full way): the
    // next scan starts at begin_.
    void Forget() noexcept {
        scanBase_ = scanEnd_ = begin_;
        stops_ = highs_ = highsBefore_ = 0;
    }
    // After the full path ran (it may have moved begin_ and the bytes): the next scan starts at
    // begin_, and whether the quick paths may be taken.
    void Settle() noexcept {
        Forget();
        quick_ = fd_ >= 0 && started_ && !textEnded_ && !error_.Failed() && !IsUtf16(encoding_);
        gbk_ = encoding_ == TextEncoding::kGbk;
    }
    // Reads more bytes behind end_, first moving the unread bytes from begin_ to the front.
    // False on a read error; sets eof_ at the end of the file.
    bool Fill();
    // At the start of a file: the byte-order mark, or the forced encoding.
    bool Start();
    // At the first non-ASCII byte, `at`: decides between UTF-8 and GBK. False on a read error.
    bool Decide(std::size_t& at);
    bool ReadUtf16Line(std::string_view& line);
    // A line cutter that scanned up to `scan` without finding the line's end: reads more bytes,
    // first moving a line that fills the whole buffer on into longLine_ (`gathered`). `scan`
    // then stands where it stood in the line. False on a read error.
    bool ReadMore(std::size_t& scan, bool& gathered);
    // The line found, [begin_, cut) after what was gathered; reading goes on at `next`.
    std::string_view TakeLine(std::size_t cut, std::size_t next, bool gathered);
    // Where a line starts, after the byte-order mark.
    void StartLine() noexcept {
        lineStart_ = bytesRead_ - (end_ - begin_);
        lineGathered_ = false;
    }
    // A NUL or Ctrl-Z of `size` bytes at buffer_[at] ends the text.
    void EndText(std::size_t at, std::size_t size) noexcept {
        textEnded_ = true;
        quick_ = false;
        textEndAt_ = bytesRead_ - (end_ - at);
        textEnd_ = textEndAt_ + size;
    }
    // Whether the first bytes, without a mark, are UTF-16's. False on a read error.
    bool DetectUtf16();
    bool Give(const char* data, std::size_t size);
    void Fail(FileError error) noexcept;

    TextFileHandle handle_;
    const TextFileHandle* file_ = nullptr;  // handle_ or the caller's; nullptr for a descriptor
    int fd_ = -1;                           // file_'s, or the caller's descriptor
    ByteTap* tap_ = nullptr;
    bool tapFailed_ = false;
    ByteBuffer buffer_;
    std::size_t begin_ = 0;  // first unread byte
    std::size_t end_ = 0;    // end of the bytes read
    bool eof_ = false;
    bool oldGbkCode_ = false;          // see MayHoldOldGbkCodes
    unsigned char lastBytes_[3] = {};  // the last three bytes read, while !oldGbkCode_
    bool textEnded_ = false;           // a NUL or Ctrl-Z was reached
    std::uint64_t textEndAt_ = 0;      // the offset of the NUL or Ctrl-Z
    std::uint64_t textEnd_ = 0;        // the offset just past it
    FileError error_;
    std::uint64_t size_ = 0;
    std::uint64_t bytesRead_ = 0;
    std::uint64_t limit_ = UINT64_MAX;
    std::uint64_t lineStart_ = 0;  // offset of the last line's first byte from the start
    bool lineGathered_ = false;    // the last line is in longLine_
    bool lineAscii_ = false;       // see LineIsAscii
    std::string longLine_;         // a line that did not fit in the buffer
    std::size_t lookAhead_;
    std::optional<TextEncoding> forced_;
    StopCheck stop_;
    TextEncoding encoding_ = TextEncoding::kAscii;
    bool started_ = false;  // the start of the file was looked at
    bool hasMark_ = false;
    // A byte encoding, read on without a failure or a text end so far: AtEnd need look at the
    // next byte only, and lines are cut from the stop masks.
    bool quick_ = false;
    bool gbk_ = false;  // a line feed after a lead byte is no line end
    // The stop masks: bit k stands for buffer_[scanBase_ + k]; bits of the bytes before begin_
    // are cleared. The bytes up to scanEnd_ were scanned.
    std::size_t scanBase_ = 0;
    std::size_t scanEnd_ = 0;
    std::uint64_t stops_ = 0;        // line feeds, NULs, Ctrl-Zs; in ASCII high-bit bytes too
    std::uint64_t highs_ = 0;        // bytes with the high bit set
    std::uint64_t highsBefore_ = 0;  // non-zero: the line has a high-bit byte before scanBase_
};

}  // namespace zorvik::runtime
