#pragma once

#include <string>

namespace zorvik::runtime {

// An error number of our own, beside errno's: the path names something that is not a regular
// file (a device, a pipe, a socket) where a text file is wanted.
inline constexpr int kNotRegularFile = 1 << 16;
// A UTF-16 file whose bytes do not make whole code units.
inline constexpr int kOddByteCount = (1 << 16) + 1;

// The reason to show a user for an errno value (or kNotRegularFile): Chinese for the common
// ones, the system's own text for the rest.
std::string ErrorText(int error);

}  // namespace zorvik::runtime
