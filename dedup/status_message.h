#pragma once

#include <cstdint>
#include <string>

#include "dedup/job_host.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// The words a user reads for a failure (UTF-8), in the form head“path”（reason）: the quotes
// show a path of blanks, or an empty one, for what it is. Empty for success.
std::string StatusMessage(const runtime::Status& status);
// The same without its head: “path”（reason）, for a message whose head is said elsewhere.
std::string StatusWhere(const runtime::Status& status);
// The notice that a NUL or Ctrl-Z ended the text of input `field` after line `line`, with
// `bytes` bytes unread behind it.
std::string TextEndNotice(int field, std::uint64_t line, std::uint64_t bytes);
// What a job read and wrote, "文件1：UTF-8　文件2：GBK　输出：UTF-8"; empty before it began.
std::string EncodingsMessage(const JobProgress& progress);

}  // namespace zorvik::dedup
