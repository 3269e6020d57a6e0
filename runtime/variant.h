#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "runtime/types.h"

namespace zorvik::runtime {

// An integer, a text or a byte block, as the cursor's ReadValue returns it.
using VariantValue = std::variant<std::int32_t, std::string, ByteBlock>;

// The value as a text: the text itself, the integer in decimal, or the bytes as they are.
std::string VariantToText(const VariantValue& value);

}  // namespace zorvik::runtime
