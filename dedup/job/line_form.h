#pragma once

#include <optional>
#include <string_view>

#include "dedup/job/job_input.h"
#include "dedup/job/job_output.h"
#include "dedup/key/key_finder.h"
#include "dedup/key/line_comparison.h"
#include "runtime/gbk_form_mender.h"
#include "runtime/line_fold.h"
#include "runtime/status.h"
#include "runtime/text.h"
#include "runtime/text_converter.h"
#include "runtime/text_encoding.h"

namespace zorvik::dedup {

// The one place where a line read becomes the line the output gets (trimmed by its encoding's
// rules and converted to the compared form, which is the output's encoding, or UTF-8 for a
// UTF-16 output; GBK compared as GBK gets its 2005 codes mended, see GbkFormMender) and the key
// the engines compare (that line, or its folded form when the host asks for folding, or the part
// of it the comparison names). The output's encoding is decided here too: the host's, or file
// 1's, or that of the first input that is not ASCII.
//
// A key the comparison finds in a line is trimmed and folded as a whole line is; where it is
// several fields, or none (a line without it, compared by the whole line), or empty, the key
// handed to the engines begins with a NUL byte, which no line read holds: "\0" an empty key,
// "\0\1" then the fields with a NUL between them, "\0\0" then the whole line. So a line without
// the key never equals one with it, and the engines read none of these as an integer.
class LineForm {
  public:
    // `removed`: where the lines not written go, null for nowhere; it takes the output's
    // encoding.
    LineForm(JobOutput& output, JobOutput* removed) : output_(output), removed_(removed) {}
    LineForm(const LineForm&) = delete;
    LineForm& operator=(const LineForm&) = delete;

    // The output's encoding, chosen by the host before any input is read.
    void ForceOutput(runtime::TextEncoding encoding);
    runtime::TextEncoding OutputEncoding() const noexcept { return outputEncoding_; }
    // Lines are compared by their folded form from now on. False on failure (see Failure).
    bool StartFolding();
    // Lines are compared as `comparison` says from now on (not called for the default). False
    // on failure (see Failure).
    bool StartComparing(const LineComparison& comparison);

    // A reading of `input` begins, after its first look (JobInput::Begin); `first`: its first
    // reading; `byteOrderMark`: the text began with one. False on failure (see Failure).
    bool Begin(const JobInput& input, bool first, bool byteOrderMark);
    // The line of `input` just read, in the compared form (valid until the next call); empty for
    // a blank line. `ascii`: the reader found no byte with the high bit set in it; `oldCodes`:
    // the reader may have met a GBK code of 2005 (see GbkFormMender). False when it cannot be
    // converted (see Failure).
    bool Prepare(const JobInput& input, std::string_view line, bool ascii, bool oldCodes,
                 std::string_view& prepared) {
        if (input.Encoding() != encoding_ && !Learn(input)) return false;
        prepared = exact_ ? line : Trim(encoding_, line, ascii);
        if (mend_ && oldCodes && !ascii) prepared = mender_.Mend(prepared);
        if (!convert_ || prepared.empty() || converter_.Convert(prepared, prepared)) return true;
        return InvalidBytes(input);
    }
    // A line read in `encoding` without its blanks at either end.
    static std::string_view Trim(runtime::TextEncoding encoding, std::string_view line,
                                 bool ascii) noexcept {
        if (ascii) return runtime::TrimSpaces(line);
        if (encoding == runtime::TextEncoding::kGbk) return runtime::TrimBlanks(line);
        return runtime::TrimBlanks(line, encoding);
    }
    // Whether a prepared line is passed over: a blank line, unless lines are compared exactly.
    bool Skips(std::string_view prepared) const noexcept { return prepared.empty() && !exact_; }
    // Whether the lines of `input`, the input under way, are compared as Trim leaves them:
    // neither folded nor converted (an ASCII line converts to itself), the whole line, in the
    // encoding of the line just read.
    bool ComparesTrimmed(const JobInput& input) const noexcept {
        return !fold_ && !comparing_ && input.Encoding() == encoding_ &&
               (!convert_ || encoding_ == runtime::TextEncoding::kAscii);
    }
    // Whether the lines of a stretch read in `encoding` are prepared as Trim leaves them (GBK
    // mended as well), so that another thread can prepare them alike: neither folded nor
    // compared in part nor converted.
    bool PreparesTrimmed(runtime::TextEncoding encoding) const noexcept {
        if (fold_ || comparing_ || exact_ || runtime::IsUtf16(encoding)) return false;
        return encoding == runtime::TextEncoding::kAscii ||
               (encoding == comparedForm_ &&
                !(encoding == runtime::TextEncoding::kUtf8 && runtime::IsUtf16(outputEncoding_)));
    }
    // A prepared line's key for the engines, valid until the next call.
    std::string_view Key(std::string_view prepared) {
        if (comparing_) return asIs_ && !prepared.empty() ? prepared : ComparedKey(prepared);
        return fold_ ? folder_.Fold(prepared) : prepared;
    }
    // The lines so far that had no key the comparison names.
    std::uint64_t KeylessLines() const noexcept { return keyless_; }
    const runtime::Status& Failure() const noexcept { return failure_; }

  private:
    // The input turned out to be in another encoding: decides the output's encoding when it is
    // the first to know, and how the input's lines are converted.
    bool Learn(const JobInput& input);
    bool InvalidBytes(const JobInput& input);
    bool OpenFold();
    // The key finder and the folding of keys, for the compared form (decided or changed).
    bool OpenComparing();
    void SetEncoding(runtime::TextEncoding encoding, bool byteOrderMark);
    std::string_view ComparedKey(std::string_view prepared);
    // A piece of the key (in the key finder's form) trimmed and folded; empty when nothing is
    // left of it.
    std::string_view Settled(std::string_view piece);
    // The whole line (in the compared form) folded as a key of its own.
    std::string_view Folded(std::string_view line);

    JobOutput& output_;
    JobOutput* removed_;
    // kAscii until decided: while every line so far is ASCII, GBK and UTF-8 write it alike.
    runtime::TextEncoding outputEncoding_ = runtime::TextEncoding::kAscii;
    // The form the engines see: the output's, or UTF-8 for a UTF-16 output.
    runtime::TextEncoding comparedForm_ = runtime::TextEncoding::kAscii;
    bool fileOneMark_ = false;
    // The encoding of the input under way that the lines are prepared for.
    runtime::TextEncoding encoding_ = runtime::TextEncoding::kAscii;
    bool convert_ = false;  // the current input's lines go through converter_
    runtime::TextConverter converter_;
    bool mend_ = false;  // the current input's lines are GBK compared as GBK: through mender_
    runtime::GbkFormMender mender_;
    bool fold_ = false;
    runtime::LineFold folder_;  // opened for comparedForm_
    bool comparing_ = false;    // the comparison is not the default
    bool exact_ = false;
    bool ignoreCase_ = false;
    bool asIs_ = false;  // the key is the whole line, not folded
    LineComparison comparison_;
    KeyFinder finder_;
    runtime::LineFold keyFolder_;  // opened for the finder's key form
    runtime::LineFold caseFolder_;
    runtime::LineFold keyCaseFolder_;
    std::string key_;
    std::uint64_t keyless_ = 0;
    runtime::Status failure_;
};

}  // namespace zorvik::dedup
