#pragma once

#include <string>

#include "runtime/status.h"

namespace zorvik::dedup {

// The words a user reads for a failure (UTF-8), in the form head“path”（reason）: the quotes
// show a path of blanks, or an empty one, for what it is. Empty for success.
std::string StatusMessage(const runtime::Status& status);
// The same without its head: “path”（reason）, for a message whose head is said elsewhere.
std::string StatusWhere(const runtime::Status& status);

}  // namespace zorvik::dedup
