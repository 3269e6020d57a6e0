#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/types.h"

namespace zorvik::db {

using runtime::ByteBlock;

// The bridge between the system's GBK texts and the engine's UTF-8.
//
// Invalid input never fails a conversion: an invalid GBK byte becomes U+FFFD, and an invalid lead
// byte never takes the ASCII byte after it along (so a quote after it stays a quote). Characters
// that GBK cannot hold become '?'. Pure ASCII is copied without calling the converter.

// GBK text to UTF-8, followed by one zero byte that the block's length counts.
ByteBlock ToEngineText(std::string_view gbk);

// Same, into a caller's block whose capacity is reused (the per-line path of the jobs).
void ToEngineText(std::string_view gbk, ByteBlock& out);

// The engine's form of a GBK statement held in a string: the string's own bytes when they are
// plain ASCII (a std::string keeps a zero byte after its last byte), else its conversion, made
// in `converted`. The view ends with the zero byte, which its size counts, and is empty when the
// conversion failed. A statement as long as a long line is thus not copied once more.
std::string_view EngineTextOf(const std::string& gbk, ByteBlock& converted);

// UTF-8 bytes to GBK text, cut at the first zero byte. Empty input gives the empty text.
std::string FromEngineText(const ByteBlock& utf8);
std::string FromEngineText(std::string_view utf8);

// `length` bytes copied from `address`; no terminator is added. Length 0 (or less, or a null
// address) gives the empty block.
ByteBlock CopyEngineBytes(const void* address, int length);

}  // namespace zorvik::db
