#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/count_result_dialog.h"
#include "runtime/text_encoding.h"

namespace zorvik::app {

// A count's result gathered from its output ("count<TAB>line" a line), for as long as the job's
// outcome does not carry one: the output is read once, in bounded memory, keeping the `most`
// most frequent lines.
class CountOutputReader {
  public:
    // Nullopt when the output cannot be read or its encoding decoded.
    static std::optional<CountResultDialog::Result> Read(const std::string& path,
                                                         runtime::TextEncoding encoding,
                                                         std::size_t most);
};

}  // namespace zorvik::app
