#pragma once

#include <string>
#include <string_view>

#include "runtime/text_converter.h"
#include "runtime/text_encoding.h"

struct UCaseMap;

namespace zorvik::runtime {

// A text with its letter case folded (Unicode full case folding: Straße and STRASSE are one,
// as are ǅ and ǆ) and nothing else: width, compatibility forms and invisible characters stay,
// unlike LineFold's wider rule. The folded form is in the text's own encoding (GBK or UTF-8).
// One object per job, reused for every text: ASCII letters and CJK ideographs are folded by a
// table, without ICU. A text that cannot be read in its encoding stays as it is (a folded form
// is always well-formed, so it equals no such text).
class CaseFold {
  public:
    CaseFold() = default;
    ~CaseFold();
    CaseFold(const CaseFold&) = delete;
    CaseFold& operator=(const CaseFold&) = delete;

    // For texts in `encoding` (ASCII, GBK or UTF-8). False when ICU has no case map or converter.
    bool Open(TextEncoding encoding);
    // The folded form of `text`, valid until the next call.
    std::string_view Fold(std::string_view text);

  private:
    TextEncoding encoding_ = TextEncoding::kAscii;
    UCaseMap* caseMap_ = nullptr;
    TextConverter toUtf8_;    // a GBK text's UTF-8 form, for ICU
    TextConverter fromUtf8_;  // its folded form back in GBK
    std::string folded_;
};

}  // namespace zorvik::runtime
