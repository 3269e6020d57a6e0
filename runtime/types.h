#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorvik::runtime {

// Texts throughout the system are std::string holding GBK (code page 936) bytes.
using ByteBlock = std::vector<std::uint8_t>;
using TextArray = std::vector<std::string>;

}  // namespace zorvik::runtime
