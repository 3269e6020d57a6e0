#include "runtime/text_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/descriptor_io.h"

namespace zorvik::runtime {
namespace {

constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kCtrlZ = 0x1A;

// Bytes that stop the plain scan: line feed, NUL, Ctrl-Z and, where they need a look (ASCII
// and GBK), the high-bit bytes.
constexpr std::array<bool, 256> MakeStopTable(bool highBits) {
    std::array<bool, 256> table{};
    table[kLineFeed] = true;
    table[0] = true;
    table[kCtrlZ] = true;
    for (int b = 0x80; b < 256; ++b) table[b] = highBits;
    return table;
}
constexpr std::array<bool, 256> kStop = MakeStopTable(true);
constexpr std::array<bool, 256> kStopUtf8 = MakeStopTable(false);

#if defined(__SSE2__)
// The stops (line feed, NUL, Ctrl-Z) and the high-bit bytes of the 16 bytes at `data`, a bit a
// byte: the scan under both cuts.
inline void Scan16(const unsigned char* data, unsigned& stops, unsigned& highs) noexcept {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kLineFeed))),
                     _mm_cmpeq_epi8(bytes, _mm_setzero_si128())),
        _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kCtrlZ))));
    stops = static_cast<unsigned>(_mm_movemask_epi8(hits));
    highs = static_cast<unsigned>(_mm_movemask_epi8(bytes));
}
#endif

// The first of data[from, to) that is a line feed, NUL or Ctrl-Z, or with `highBits` a byte
// with its high bit set; `to` when there is none. Sixteen bytes at a time where SSE2 is there.
// `high` becomes non-zero when a byte before the one found has its high bit set.
std::size_t FindStop(const unsigned char* data, std::size_t from, std::size_t to, bool highBits,
                     unsigned& high) noexcept {
    std::size_t i = from;
#if defined(__SSE2__)
    const unsigned highMask = highBits ? 0xFFFFu : 0u;
    for (; to - i >= 16; i += 16) {
        unsigned stops = 0;
        unsigned highs = 0;
        Scan16(data + i, stops, highs);
        const unsigned mask = stops | (highs & highMask);
        if (mask != 0) {
            const int at = std::countr_zero(mask);
            high |= highs & ((1u << at) - 1);
            return i + static_cast<std::size_t>(at);
        }
        high |= highs;
    }
#endif
    const bool* stop = highBits ? kStop.data() : kStopUtf8.data();
    for (; i < to && !stop[data[i]]; ++i) high |= data[i] & 0x80u;
    return i;
}

// Whether the four bytes at `at` may be one of the GB18030 codes of 2005 that 2022 moved (see
// GbkFormMender): 82, 84, 95 or 96, a digit 0-6, a byte with the high bit set, a digit.
bool MayBeOldGbkCode(const unsigned char* at) noexcept {
    const auto within = [](unsigned char c, unsigned char low, unsigned char span) {
        return static_cast<unsigned char>(c - low) <= span;
    };
    return within(at[0], 0x82, 0x14) && within(at[1], '0', 6) && at[2] >= 0x80 &&
           within(at[3], '0', 9);
}

// Whether data[0, size), after the three bytes of `before`, holds what MayBeOldGbkCode takes.
bool HoldsOldGbkCode(const unsigned char (&before)[3], const unsigned char* data,
                     std::size_t size) noexcept {
    // Across the boundary first.
    unsigned char seam[6];
    std::memcpy(seam, before, 3);
    const std::size_t head = std::min<std::size_t>(size, 3);
    std::memcpy(seam + 3, data, head);
    for (std::size_t i = 0; i + 4 <= 3 + head; ++i) {
        if (MayBeOldGbkCode(seam + i)) return true;
    }
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen positions at a time, each with the three bytes after it (in the next block).
    std::uint32_t last[4] = {0, 0, 0, 0};  // the masks of the block before
    for (; size - i >= 16; i += 16) {
        // Every code starts with a high-bit byte: 64 ASCII bytes after a block with no start of
        // one hold none and end none, and cost one test (most text is ASCII).
        while (last[0] == 0 && size - i >= 64) {
            const auto* at = reinterpret_cast<const __m128i*>(data + i);
            const __m128i any =
                _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                             _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
            if (_mm_movemask_epi8(any) != 0) break;
            i += 64;
        }
        if (size - i < 16) break;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const auto in = [&bytes](char low, char span) {
            const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
            return static_cast<std::uint32_t>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(span)), shifted)));
        };
        const std::uint32_t masks[4] = {in(static_cast<char>(0x82), 0x14), in('0', 6),
                                        static_cast<std::uint32_t>(_mm_movemask_epi8(bytes)),
                                        in('0', 9)};
        std::uint32_t hit = ~std::uint32_t{0};
        for (int k = 0; k < 4; ++k) {
            hit &= (last[k] | masks[k] << 16) >> k;
            last[k] = masks[k];
        }
        // Positions 0-15 of the block before, whose four bytes are all at hand now.
        if ((hit & 0xFFFF) != 0) return true;
    }
    // The last block's positions are looked at below, with the bytes after them.
    i = i >= 16 ? i - 16 : 0;
#endif
    for (; i + 4 <= size; ++i) {
        if (MayBeOldGbkCode(data + i)) return true;
    }
    return false;
}

// The stops and the high-bit bytes of 64 bytes, one bit a byte.
struct BlockMasks {
    std::uint64_t stops;
    std::uint64_t highs;
};

BlockMasks ScanBlock(const unsigned char* data) noexcept {
    BlockMasks masks{0, 0};
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
        unsigned stops = 0;
        unsigned highs = 0;
        Scan16(data + 16 * k, stops, highs);
        masks.stops |= std::uint64_t{stops} << (16 * k);
        masks.highs |= std::uint64_t{highs} << (16 * k);
    }
#else
    for (int k = 0; k < 64; ++k) {
        const unsigned char c = data[k];
        masks.stops |= std::uint64_t{kStopUtf8[c]} << k;
        masks.highs |= std::uint64_t{c >= 0x80} << k;
    }
#endif
    return masks;
}

// How many bytes with the high bit set stand right before `at`, back to `from` at most.
std::size_t HighRunBefore(const unsigned char* data, std::size_t from, std::size_t at) noexcept {
    std::size_t i = at;
    while (i > from && data[i - 1] >= 0x80) --i;
    return at - i;
}

// Whether the bytes from the first non-ASCII byte on read as UTF-8. `window` is what the look
// ahead saw; `atEnd`: the file ends with it, so a character cut short there is ill-formed
// (otherwise its remaining bytes were just not looked at).
bool LooksLikeUtf8(std::string_view window, bool atEnd) {
    std::size_t i = 0;
    while (i < window.size()) {
        const auto b = static_cast<unsigned char>(window[i]);
        if (b < 0x80) {
            // The text ends here: what follows is no text.
            if (b == 0 || b == kCtrlZ) return true;
            ++i;
            continue;
        }
        const int length = Utf8CharLength(window.substr(i));
        if (length == 0) return false;
        if (length < 0) return !atEnd;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

// Text that ASCII could hold, in UTF-16 without a mark, by the NULs of its first `size` bytes:
// more than half of the bytes at odd positions NUL (at least two), and fewer than half as many
// at even ones, is UTF-16LE; the other way round UTF-16BE; kAscii when neither.
TextEncoding Utf16ByItsNuls(const unsigned char* data, std::size_t size) {
    std::size_t evenNuls = 0;
    std::size_t oddNuls = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        evenNuls += data[i] == 0;
        oddNuls += data[i + 1] == 0;
    }
    const std::size_t units = size / 2;
    // The other side has NULs too where a character's code ends in 00 (一 is U+4E00).
    const auto says = [units](std::size_t nuls, std::size_t others) {
        return nuls >= 2 && 2 * nuls > units && 2 * others < nuls;
    };
    if (says(oddNuls, evenNuls)) return TextEncoding::kUtf16Le;
    if (says(evenNuls, oddNuls)) return TextEncoding::kUtf16Be;
    return TextEncoding::kAscii;
}

// Whether the bytes hold a C0 control that no text has (tab, line feed, form feed and carriage
// return are text; Ctrl-Z would end it).
bool HoldsControls(const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char b = data[i];
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r') return true;
    }
    return false;
}

// Text of any script in UTF-16 without a mark, by its line feeds, from its first `size` bytes
// (even) up to its end (a NUL unit); kAscii when the evidence is not clear. A byte text (GBK,
// UTF-8) holds no NUL before its end, so at most its first line feed can look like a unit 0A 00
// (or 00 0A): UTF-16 needs two line feeds of one form at even offsets and none of the other
// form or out of step, or one, when it is a CR LF or the bytes before the first NUL are no text.
TextEncoding Utf16ByItsLineFeeds(const unsigned char* data, std::size_t size) {
    std::size_t textEnd = 0;
    while (textEnd < size && (data[textEnd] != 0 || data[textEnd + 1] != 0)) textEnd += 2;
    struct Form {
        std::size_t aligned = 0;
        std::size_t astray = 0;  // at odd offsets
        std::size_t crLf = 0;
        std::size_t nuls = 0;  // on the side of a line feed's NUL
    } le, be;
    for (std::size_t i = 0; i < textEnd; ++i) {
        const unsigned char b = data[i];
        const unsigned char next = i + 1 < textEnd ? data[i + 1] : 0xFF;
        const bool even = i % 2 == 0;
        if (b == 0) ++(even ? be : le).nuls;
        if (b == kLineFeed && next == 0) {
            ++(even ? le.aligned : le.astray);
            le.crLf += even && i >= 2 && data[i - 2] == kCarriageReturn && data[i - 1] == 0;
        } else if (b == 0 && next == kLineFeed) {
            ++(even ? be.aligned : be.astray);
            be.crLf += even && i >= 2 && data[i - 2] == 0 && data[i - 1] == kCarriageReturn;
        }
    }
    const auto* firstNul = static_cast<const unsigned char*>(std::memchr(data, 0, size));
    const bool bytesNoText = HoldsControls(data, static_cast<std::size_t>(firstNul - data));
    const auto says = [bytesNoText](const Form& form, const Form& other) {
        if (form.aligned == 0 || form.astray != 0 || other.aligned != 0) return false;
        if (form.nuls <= other.nuls) return false;
        return form.aligned >= 2 || form.crLf != 0 || bytesNoText;
    };
    if (says(le, be)) return TextEncoding::kUtf16Le;
    if (says(be, le)) return TextEncoding::kUtf16Be;
    return TextEncoding::kAscii;
}

}  // namespace

// The buffer holds at least a byte-order mark and a code unit besides.
TextFileReader::TextFileReader(std::size_t bufferSize, std::size_t lookAhead)
    : buffer_(bufferSize < 4 ? 4 : bufferSize), lookAhead_(lookAhead < 1 ? 1 : lookAhead) {}

FileError TextFileReader::OpenFile(const std::string& path, TextFileHandle& file) {
    // A device or pipe is refused before it is opened: opening one may wait or act.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        return FileError::Cause::kNotRegularFile;
    }
    // Non-blocking, so that a named pipe put in the file's place meanwhile is refused below
    // instead of waiting for a writer forever; on a regular file the flag changes nothing.
    if (!file.Open(path, O_RDONLY | O_NONBLOCK)) return errno;
    FileError error;
    if (::fstat(file.Fd(), &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? FileError(EISDIR) : FileError::Cause::kNotRegularFile;
    }
    if (error.Failed()) file.Close();
    return error;
}

bool TextFileReader::Open(const std::string& path) {
    Close();
    error_ = OpenFile(path, handle_);
    if (error_.Failed()) return false;
    return Read(handle_, 0);
}

bool TextFileReader::Read(TextFileHandle& file, std::uint64_t offset) {
    if (&file != &handle_) Close();
    error_ = {};
    struct stat info {};
    if (::lseek(file.Fd(), static_cast<off_t>(offset), SEEK_SET) < 0 ||
        ::fstat(file.Fd(), &info) != 0) {
        error_ = errno;
        return false;
    }
    file_ = &file;
    fd_ = file.Fd();
    const auto size = static_cast<std::uint64_t>(info.st_size);
    size_ = size > offset ? size - offset : 0;
    return true;
}

bool TextFileReader::FindLineStart(const TextFileHandle& file, std::uint64_t from,
                                   TextEncoding encoding, std::uint64_t& start) {
    constexpr std::size_t kNear = std::size_t{64} << 10;
    std::vector<unsigned char> bytes(kNear);
    const ssize_t got = ::pread(file.Fd(), bytes.data(), bytes.size(), static_cast<off_t>(from));
    if (got <= 0) return false;
    const unsigned char* data = bytes.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
        if (data[i] != kLineFeed) continue;
        // The line cutter's rule, with the line's start unknown: the run of high-bit bytes
        // before a GBK line feed must be even, and a run whose start is seen.
        const std::size_t run = encoding == TextEncoding::kUtf8 ? 0 : HighRunBefore(data, 0, i);
        if (encoding == TextEncoding::kUtf8 || (run < i && run % 2 == 0)) {
            start = from + i + 1;
            return true;
        }
    }
    return false;
}

bool TextFileReader::OpenDescriptor(int fd) {
    Close();
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error_ = errno;
        return false;
    }
    if (S_ISREG(info.st_mode)) {
        // What is left from the descriptor's offset on (a file given as `< FILE` may have
        // been read in part).
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && at <= info.st_size) size_ = static_cast<std::uint64_t>(info.st_size - at);
    }
    fd_ = fd;
    return true;
}

void TextFileReader::Close() {
    quick_ = false;
    handle_.Close();
    file_ = nullptr;
    fd_ = -1;
    tap_ = nullptr;
    tapFailed_ = false;
    begin_ = end_ = 0;
    eof_ = textEnded_ = oldGbkCode_ = false;
    std::memset(lastBytes_, 0, sizeof lastBytes_);
    textEndAt_ = textEnd_ = 0;
    error_ = {};
    size_ = bytesRead_ = 0;
    limit_ = UINT64_MAX;
    lineStart_ = 0;
    lineGathered_ = false;
    longLine_.clear();
    encoding_ = TextEncoding::kAscii;
    started_ = hasMark_ = false;
    Forget();
}

void TextFileReader::Fail(FileError error) noexcept {
    error_ = error;
    eof_ = true;
    begin_ = end_ = 0;
    quick_ = false;
    Forget();
}

bool TextFileReader::Give(const char* data, std::size_t size) {
    if (size == 0) return true;
    const int error = tap_->Take(data, size);
    if (error == 0) return true;
    tapFailed_ = true;
    tap_ = nullptr;
    Fail(error);
    return false;
}

void TextFileReader::Tap(ByteTap* tap) {
    tap_ = tap;
    if (tap_ == nullptr || fd_ < 0) return;
    // The bytes of the last line, and those read after it, are still at hand: in the buffer,
    // and for a long line in longLine_ first.
    const std::uint64_t bufferStart = bytesRead_ - end_;
    std::uint64_t from = lineStart_;
    if (lineGathered_) {
        if (!Give(longLine_.data(), longLine_.size())) return;
        from += longLine_.size();
    }
    if (from < bufferStart) from = bufferStart;
    const auto at = static_cast<std::size_t>(from - bufferStart);
    if (at < end_) Give(buffer_.data() + at, end_ - at);
}

bool TextFileReader::SkipRest() {
    while (!eof_ && !error_.Failed()) {
        begin_ = end_ = 0;
        if (!Fill()) return false;
    }
    begin_ = end_;
    Forget();
    return !error_.Failed();
}

bool TextFileReader::Fill() {
    // Past the limit the text has ended, whatever the file holds.
    const std::uint64_t left = limit_ - bytesRead_;
    const std::size_t most =
        left < buffer_.size() ? static_cast<std::size_t>(left) : buffer_.size();
    std::size_t got = 0;
    // The unread bytes move to the front.
    const int error = Refill(fd_, buffer_, begin_, end_, got, most, stop_ ? &stop_ : nullptr);
    Forget();
    if (file_ != nullptr && file_->Revoked()) {
        Fail(FileError::Cause::kClosedAll);
        return false;
    }
    if (error != 0) {
        Fail(error);
        return false;
    }
    if (got == 0) {
        eof_ = true;
        return true;
    }
    if (tap_ != nullptr && !Give(buffer_.data() + end_ - got, got)) return false;
    // Only GBK lines are mended (and ASCII may turn out GBK).
    if (!oldGbkCode_ && (encoding_ == TextEncoding::kAscii || encoding_ == TextEncoding::kGbk)) {
        const auto* data = reinterpret_cast<const unsigned char*>(buffer_.data()) + end_ - got;
        oldGbkCode_ = HoldsOldGbkCode(lastBytes_, data, got);
        // The last three bytes read, for the next bytes' seam.
        for (std::size_t k = 0; k < got && k < 3; ++k) {
            std::memmove(lastBytes_, lastBytes_ + 1, 2);
            lastBytes_[2] = data[got - std::min<std::size_t>(got, 3) + k];
        }
    }
    bytesRead_ += got;
    return true;
}

bool TextFileReader::Start() {
    started_ = true;
    while (end_ - begin_ < 3 && !eof_) {
        if (!Fill()) return false;
    }
    const std::string_view head(buffer_.data() + begin_, end_ - begin_);
    std::string_view mark;
    if (forced_) {
        encoding_ = *forced_;
        mark = ByteOrderMark(encoding_);
        if (!head.starts_with(mark)) mark = {};
    } else {
        for (TextEncoding candidate :
             {TextEncoding::kUtf8, TextEncoding::kUtf16Le, TextEncoding::kUtf16Be}) {
            if (head.starts_with(ByteOrderMark(candidate))) {
                encoding_ = candidate;
                mark = ByteOrderMark(candidate);
                break;
            }
        }
    }
    hasMark_ = !mark.empty();
    begin_ += mark.size();
    if (!forced_ && !hasMark_ && !DetectUtf16()) return false;
    // A regular file tells at once; a stream when its end is reached.
    if (IsUtf16(encoding_) && size_ % 2 != 0) {
        Fail(FileError::Cause::kOddByteCount);
        return false;
    }
    return true;
}

bool TextFileReader::DetectUtf16() {
    const auto* head = reinterpret_cast<const unsigned char*>(buffer_.data()) + begin_;
    if (end_ - begin_ < 2) return true;
    const bool nulFirst = head[0] == 0 || head[1] == 0;
    // Every buffer size looks at the same first bytes.
    if (buffer_.size() < kUtf16Window) buffer_.resize(kUtf16Window);
    while (end_ - begin_ < kUtf16Window && !eof_) {
        // A stream whose bytes at hand end a line without a NUL is a byte text: a line typed at
        // a terminal is read at once. (A UTF-16LE line feed's 0A ends the bytes at hand only
        // when a writer cut its unit in two.)
        if (file_ == nullptr && end_ > begin_ && buffer_[end_ - 1] == '\n' &&
            std::memchr(buffer_.data() + begin_, 0, end_ - begin_) == nullptr) {
            return true;
        }
        if (!Fill()) return false;
    }
    const std::size_t size = std::min(end_ - begin_, kUtf16Window) & ~std::size_t{1};
    const auto* data = reinterpret_cast<const unsigned char*>(buffer_.data()) + begin_;
    if (std::memchr(data, 0, size) == nullptr) return true;
    if (nulFirst) {
        encoding_ = Utf16ByItsNuls(data, std::min(size, kUtf16Head));
        if (encoding_ != TextEncoding::kAscii) return true;
    }
    // A file of an odd size is no UTF-16.
    if (file_ != nullptr && size_ % 2 != 0) return true;
    encoding_ = Utf16ByItsLineFeeds(data, size);
    return true;
}

bool TextFileReader::BytesAfterTextEnd(std::uint64_t& bytes) {
    bytes = 0;
    if (!textEnded_) return true;
    // A file's size is known; a stream's end is found by reading to it.
    if (file_ == nullptr && !SkipRest()) return false;
    const std::uint64_t end = file_ != nullptr ? std::min(size_, limit_) : bytesRead_;
    bytes = end > textEnd_ ? end - textEnd_ : 0;
    return true;
}

bool TextFileReader::Decide(std::size_t& at) {
    // One byte past the look-ahead tells whether the file ends with it.
    const std::size_t scanned = at - begin_;
    if (buffer_.size() < scanned + lookAhead_ + 1) buffer_.resize(scanned + lookAhead_ + 1);
    while (end_ - at <= lookAhead_ && !eof_) {
        if (!Fill()) return false;
        at = begin_ + scanned;
    }
    const std::size_t available = end_ - at;
    const std::string_view window(buffer_.data() + at, std::min(available, lookAhead_));
    encoding_ =
        LooksLikeUtf8(window, available <= lookAhead_) ? TextEncoding::kUtf8 : TextEncoding::kGbk;
    return true;
}

bool TextFileReader::LookForEnd() {
    const bool atEnd = AtEndFull();
    Settle();
    return atEnd;
}

bool TextFileReader::AtEndFull() {
    if (fd_ < 0 || textEnded_ || error_.Failed()) return true;
    if (!started_ && !Start()) return true;
    if (IsUtf16(encoding_)) {
        while (end_ - begin_ < 2) {
            if (eof_) {
                if (end_ != begin_) Fail(FileError::Cause::kOddByteCount);
                return true;
            }
            if (!Fill()) return true;
        }
        const auto* data = reinterpret_cast<const unsigned char*>(buffer_.data()) + begin_;
        const unsigned unit = encoding_ == TextEncoding::kUtf16Be ? (data[0] << 8) | data[1]
                                                                  : (data[1] << 8) | data[0];
        if (unit == 0 || unit == kCtrlZ) EndText(begin_, 2);
        return textEnded_;
    }
    if (begin_ == end_) {
        if (eof_) return true;
        if (!Fill()) return true;
        if (begin_ == end_) return true;
    }
    const auto first = static_cast<unsigned char>(buffer_[begin_]);
    if (first == 0 || first == kCtrlZ) EndText(begin_, 1);
    return textEnded_;
}

void TextFileReader::ScanOn() noexcept {
    // The line goes on past the block: its high-bit bytes in it count.
    highsBefore_ |= highs_;
    const auto* data = reinterpret_cast<const unsigned char*>(buffer_.data());
    const std::uint64_t highStops = encoding_ == TextEncoding::kAscii ? ~std::uint64_t{0} : 0;
    while (scanEnd_ < end_) {
        scanBase_ = scanEnd_;
        BlockMasks masks;
        if (end_ - scanBase_ >= 64) {
            masks = ScanBlock(data + scanBase_);
            scanEnd_ = scanBase_ + 64;
        } else {
            // The last bytes read: the bytes behind them are no text.
            alignas(16) unsigned char tail[64] = {};
            const std::size_t size = end_ - scanBase_;
            std::memcpy(tail, data + scanBase_, size);
            masks = ScanBlock(tail);
            const std::uint64_t held = (std::uint64_t{1} << size) - 1;
            masks.stops &= held;
            masks.highs &= held;
            scanEnd_ = end_;
        }
        stops_ = masks.stops | (masks.highs & highStops);
        highs_ = masks.highs;
        if (stops_ != 0) return;
        highsBefore_ |= highs_;
    }
    highs_ = 0;
}

bool TextFileReader::CutLine(std::string_view& line) {
    const bool read = CutLineFull(line);
    Settle();
    return read;
}

bool TextFileReader::CutLineFull(std::string_view& line) {
    line = {};
    if (error_.Failed()) return false;
    if (fd_ < 0 || textEnded_) return true;
    if (!started_ && !Start()) return false;
    StartLine();
    lineAscii_ = false;
    if (IsUtf16(encoding_)) return ReadUtf16Line(line);

    bool gathered = false;  // the line's first part is in longLine_
    std::size_t i = begin_;
    // In GBK a byte with the high bit set takes the next byte with it. The search runs from a
    // byte that begins a character (`fresh`), so the bytes with the high bit set right before a
    // line feed, NUL or Ctrl-Z pair up from their first: an odd run ends in a lead byte.
    std::size_t fresh = i;
    std::size_t cut;    // end of the line's bytes in the buffer
    std::size_t next;   // where reading goes on
    unsigned high = 0;  // a byte scanned so far has its high bit set
    while (true) {
        const auto* data = reinterpret_cast<const unsigned char*>(buffer_.data());
        const bool ascii = encoding_ == TextEncoding::kAscii;
        const bool gbk = encoding_ == TextEncoding::kGbk;
        i = FindStop(data, i, end_, ascii, high);
        if (i < end_) {
            const unsigned char c = data[i];
            if (ascii && c >= 0x80) {
                if (!Decide(i)) return false;
                fresh = i;
                continue;
            }
            const bool led = gbk && HighRunBefore(data, fresh, i) % 2 != 0;
            if (c == kLineFeed && !led) {
                cut = i;
                next = i + 1;
                break;
            }
            if (c == 0) {
                // A lead byte right before the NUL is no part of the line.
                cut = led ? i - 1 : i;
                next = i;
                EndText(i, 1);
                break;
            }
            if (!led) {  // Ctrl-Z
                cut = next = i;
                EndText(i, 1);
                break;
            }
            // The line feed or Ctrl-Z is the second byte of a character.
            fresh = ++i;
            continue;
        }
        // A lead byte that is the last byte read waits for the next one, which decides.
        if (gbk && HighRunBefore(data, fresh, end_) % 2 != 0) i = end_ - 1;
        if (eof_) {
            cut = next = end_;
            break;
        }
        // More bytes are needed; at most a lone lead byte stays unread.
        if (!ReadMore(i, gathered)) return false;
        fresh = i;
    }

    lineAscii_ = high == 0;
    line = TakeLine(cut, next, gathered);
    if (!line.empty() && static_cast<unsigned char>(line.back()) == kCarriageReturn) {
        line.remove_suffix(1);
    }
    return true;
}

bool TextFileReader::ReadMore(std::size_t& scan, bool& gathered) {
    // A line that fills the whole buffer moves on into longLine_, up to where the scan stands.
    if (begin_ == 0 && end_ == buffer_.size()) {
        if (!gathered) longLine_.clear();
        gathered = true;
        longLine_.append(buffer_.data(), scan);
        begin_ = scan;
    }
    const std::size_t scanned = scan - begin_;
    if (!Fill()) return false;
    scan = begin_ + scanned;
    return true;
}

std::string_view TextFileReader::TakeLine(std::size_t cut, std::size_t next, bool gathered) {
    const std::size_t start = begin_;
    begin_ = next;
    lineGathered_ = gathered;
    if (!gathered) return {buffer_.data() + start, cut - start};
    longLine_.append(buffer_.data() + start, cut - start);
    return longLine_;
}

bool TextFileReader::ReadUtf16Line(std::string_view& line) {
    const bool bigEndian = encoding_ == TextEncoding::kUtf16Be;
    bool gathered = false;
    std::size_t i = begin_;
    std::size_t cut;
    std::size_t next;
    while (true) {
        const auto* data = reinterpret_cast<const unsigned char*>(buffer_.data());
        bool found = false;
        for (; i + 1 < end_; i += 2) {
            const unsigned unit =
                bigEndian ? (data[i] << 8) | data[i + 1] : (data[i + 1] << 8) | data[i];
            if (unit == kLineFeed) {
                cut = i;
                next = i + 2;
                found = true;
                break;
            }
            if (unit == 0 || unit == kCtrlZ) {
                cut = next = i;
                EndText(i, 2);
                found = true;
                break;
            }
        }
        if (found) break;
        if (eof_) {
            if (i < end_) {
                Fail(FileError::Cause::kOddByteCount);
                return false;
            }
            cut = next = end_;
            break;
        }
        // At most half a code unit stays unread.
        if (!ReadMore(i, gathered)) return false;
    }

    line = TakeLine(cut, next, gathered);
    if (line.size() >= 2) {
        const auto* last = reinterpret_cast<const unsigned char*>(line.data() + line.size() - 2);
        const unsigned unit = bigEndian ? (last[0] << 8) | last[1] : (last[1] << 8) | last[0];
        if (unit == kCarriageReturn) line.remove_suffix(2);
    }
    return true;
}

}  // namespace zorvik::runtime
