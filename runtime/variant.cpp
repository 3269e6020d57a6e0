/*
 * Turns a variant into a std::string by dispatching on the type it holds.
 */
#include "runtime/variant.h"

#include <type_traits>

namespace zorvik::runtime {

std::string VariantToText(const VariantValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // Decided at compile time for each alternative: the last branch would not compile for
            // an integer, which has no begin().
            if constexpr (std::is_same_v<T, std::int32_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else {
                return std::string(v.begin(), v.end());
            }
        },
        value);
}

}  // namespace zorvik::runtime
