#pragma once

#include <cstdint>
#include <string_view>

#include "dedup/key/integer_text.h"
#include "dedup/key/key_identity.h"
#include "dedup/key/line_hash.h"
#include "dedup/key/line_key.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// The key of `line` as every engine of this process makes it, in the form `ofBytes` and
// `ofInteger` give: the integer's when SQLite reads the line as one (and `integerRule` holds),
// else the bytes'. False when `integers` failed, with its failure in `failure`. Called for
// every line: inline.
template <typename Key, typename OfBytes, typename OfInteger>
inline bool MakeKeyAs(IntegerText& integers, std::string_view line, bool integerRule, Key& key,
                      runtime::Status& failure, OfBytes ofBytes, OfInteger ofInteger) {
    if (!integerRule) {
        key = ofBytes(line);
        return true;
    }
    std::int64_t value = 0;
    switch (integers.Read(line, value)) {
        case IntegerText::Kind::kInteger:
            key = ofInteger(value);
            return true;
        case IntegerText::Kind::kText:
            key = ofBytes(line);
            return true;
        case IntegerText::Kind::kError:
            break;
    }
    failure = integers.Failure();
    return false;
}

// The key of `line` under `hash`, as the tables hold it.
inline bool MakeLineKey(IntegerText& integers, const LineHash& hash, std::string_view line,
                        bool integerRule, LineKey& key, runtime::Status& failure) {
    return MakeKeyAs(
        integers, line, integerRule, key, failure,
        [&hash](std::string_view bytes) { return hash.KeyOfBytes(bytes); },
        [&hash](std::int64_t value) { return hash.KeyOfInteger(value); });
}

// The same key as a spill record holds it (a byte key's identity, without its 64-bit hash), for
// a line that goes straight to the spill files.
inline bool MakeKeyIdentity(IntegerText& integers, const LineHash& hash, std::string_view line,
                            bool integerRule, KeyIdentity& key, runtime::Status& failure) {
    return MakeKeyAs(
        integers, line, integerRule, key, failure,
        [&hash](std::string_view bytes) { return hash.IdentityOfBytes(bytes); },
        [&hash](std::int64_t value) { return hash.IdentityOfInteger(value); });
}

}  // namespace zorvik::dedup
