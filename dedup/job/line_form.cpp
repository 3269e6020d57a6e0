#include "dedup/job/line_form.h"

namespace zorvik::dedup {

using runtime::TextEncoding;

void LineForm::ForceOutput(TextEncoding encoding) {
    outputEncoding_ = encoding;
    comparedForm_ = runtime::IsUtf16(encoding) ? TextEncoding::kUtf8 : encoding;
}

bool LineForm::StartFolding() {
    fold_ = true;
    return OpenFold();
}

bool LineForm::OpenFold() {
    if (folder_.Open(comparedForm_)) return true;
    failure_ = runtime::Status(runtime::Status::What::kFoldUnavailable, 0);
    return false;
}

bool LineForm::Begin(const JobInput& input, bool first, bool byteOrderMark) {
    encoding_ = TextEncoding::kAscii;
    convert_ = false;
    if (first && input.Field() == 1) {
        fileOneMark_ = byteOrderMark;
        if (outputEncoding_ != TextEncoding::kAscii) {
            output_.SetEncoding(outputEncoding_,
                                runtime::IsUtf16(outputEncoding_) ||
                                    (outputEncoding_ == TextEncoding::kUtf8 && fileOneMark_));
        }
    }
    if (input.Encoding() == TextEncoding::kAscii) return true;
    return Learn(input);
}

bool LineForm::Learn(const JobInput& input) {
    const TextEncoding encoding = input.Encoding();
    encoding_ = encoding;
    if (outputEncoding_ == TextEncoding::kAscii) {
        // Lines already written are ASCII, which GBK and UTF-8 write alike but UTF-16 does not:
        // a UTF-16 input after an ASCII file 1 gives UTF-8.
        const bool first = input.Field() == 1;
        outputEncoding_ = runtime::IsUtf16(encoding) && !first ? TextEncoding::kUtf8 : encoding;
        const bool mark = first && (runtime::IsUtf16(encoding) || fileOneMark_);
        output_.SetEncoding(outputEncoding_, mark);
    }
    comparedForm_ = runtime::IsUtf16(outputEncoding_) ? TextEncoding::kUtf8 : outputEncoding_;
    if (fold_ && !OpenFold()) return false;
    // Ill-formed UTF-8 cannot be written as UTF-16: a UTF-8 line is checked then.
    convert_ = runtime::IsUtf16(encoding) || encoding != comparedForm_ ||
               (encoding == TextEncoding::kUtf8 && runtime::IsUtf16(outputEncoding_));
    if (!convert_ || converter_.Open(encoding, comparedForm_)) return true;
    failure_ = runtime::Status::MissingConverter(input.Field(), encoding, outputEncoding_);
    return false;
}

bool LineForm::InvalidBytes(const JobInput& input) {
    failure_ = runtime::Status::InvalidBytes(encoding_, outputEncoding_);
    failure_.At(input.Field(), input.Path(), input.LineNumber());
    return false;
}

}  // namespace zorvik::dedup
