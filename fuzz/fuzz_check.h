#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zorvik::fuzz {

// Prints a text (its start, when long) with every byte outside printable ASCII as \xNN, to
// explain a broken property.
inline void Show(const char* label, std::string_view bytes) {
    constexpr std::size_t kShown = 4096;
    std::fprintf(stderr, "  %s (%zu bytes): \"", label, bytes.size());
    for (const char c : bytes.substr(0, kShown)) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
            std::fputc(b, stderr);
        } else {
            std::fprintf(stderr, "\\x%02X", b);
        }
    }
    std::fprintf(stderr, bytes.size() > kShown ? "\"...\n" : "\"\n");
}

// A broken property: says which, then aborts so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

inline void Require(bool holds, const char* what) {
    if (!holds) Fail(what);
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace zorvik::fuzz
