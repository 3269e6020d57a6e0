#pragma once

#include <optional>
#include <string_view>

#include "dedup/job/job_input.h"
#include "dedup/job/job_output.h"
#include "runtime/line_fold.h"
#include "runtime/status.h"
#include "runtime/text.h"
#include "runtime/text_converter.h"
#include "runtime/text_encoding.h"

namespace zorvik::dedup {

// The one place where a line read becomes the line the output gets (trimmed by its encoding's
// rules and converted to the compared form, which is the output's encoding, or UTF-8 for a
// UTF-16 output) and the key the engines compare (that line, or its folded form when the host
// asks for folding). The output's encoding is decided here too: the host's, or file 1's, or
// that of the first input that is not ASCII.
class LineForm {
  public:
    explicit LineForm(JobOutput& output) : output_(output) {}
    LineForm(const LineForm&) = delete;
    LineForm& operator=(const LineForm&) = delete;

    // The output's encoding, chosen by the host before any input is read.
    void ForceOutput(runtime::TextEncoding encoding);
    runtime::TextEncoding OutputEncoding() const noexcept { return outputEncoding_; }
    // Lines are compared by their folded form from now on. False on failure (see Failure).
    bool StartFolding();

    // A reading of `input` begins, after its first look (JobInput::Begin); `first`: its first
    // reading; `byteOrderMark`: the text began with one. False on failure (see Failure).
    bool Begin(const JobInput& input, bool first, bool byteOrderMark);
    // The line of `input` just read, in the compared form (valid until the next call); empty for
    // a blank line. `ascii`: the reader found no byte with the high bit set in it. False when it
    // cannot be converted (see Failure).
    bool Prepare(const JobInput& input, std::string_view line, bool ascii,
                 std::string_view& prepared) {
        if (input.Encoding() != encoding_ && !Learn(input)) return false;
        prepared = Trim(encoding_, line, ascii);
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
    // Whether the lines of `input`, the input under way, are compared as Trim leaves them:
    // neither folded nor converted (an ASCII line converts to itself), in the encoding of the
    // line just read.
    bool ComparesTrimmed(const JobInput& input) const noexcept {
        return !fold_ && input.Encoding() == encoding_ &&
               (!convert_ || encoding_ == runtime::TextEncoding::kAscii);
    }
    // A prepared line's key for the engines, valid until the next call.
    std::string_view Key(std::string_view prepared) {
        return fold_ ? folder_.Fold(prepared) : prepared;
    }
    const runtime::Status& Failure() const noexcept { return failure_; }

  private:
    // The input turned out to be in another encoding: decides the output's encoding when it is
    // the first to know, and how the input's lines are converted.
    bool Learn(const JobInput& input);
    bool InvalidBytes(const JobInput& input);
    bool OpenFold();

    JobOutput& output_;
    // kAscii until decided: while every line so far is ASCII, GBK and UTF-8 write it alike.
    runtime::TextEncoding outputEncoding_ = runtime::TextEncoding::kAscii;
    // The form the engines see: the output's, or UTF-8 for a UTF-16 output.
    runtime::TextEncoding comparedForm_ = runtime::TextEncoding::kAscii;
    bool fileOneMark_ = false;
    // The encoding of the input under way that the lines are prepared for.
    runtime::TextEncoding encoding_ = runtime::TextEncoding::kAscii;
    bool convert_ = false;  // the current input's lines go through converter_
    runtime::TextConverter converter_;
    bool fold_ = false;
    runtime::LineFold folder_;  // opened for comparedForm_
    runtime::Status failure_;
};

}  // namespace zorvik::dedup
