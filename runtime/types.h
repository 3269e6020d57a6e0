#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorvik::runtime {

// The access layer's texts (statements, names, values, its messages) are std::string holding GBK
// (code page 936) bytes. Not every std::string is: a job's lines are bytes in their input's
// encoding (GBK, UTF-8 or UTF-16), and the messages the user reads are UTF-8.
using ByteBlock = std::vector<std::uint8_t>;
using TextArray = std::vector<std::string>;

}  // namespace zorvik::runtime
