#pragma once

#include <cstdint>
#include <string_view>

#include "dedup/key/integer_text.h"
#include "dedup/key/key_identity.h"
#include "dedup/key/line_hash.h"
#include "dedup/key/line_key.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// The key of `line` under `hash`, as every engine of this process makes it: the integer's when
// SQLite reads the line as one (and `integerRule` holds), else the bytes'. False when `integers`
// failed, with its failure in `failure`. Called for every line: inline.
inline bool MakeLineKey(IntegerText& integers, const LineHash& hash, std::string_view line,
                        bool integerRule, LineKey& key, runtime::Status& failure) {
    if (!integerRule) {
        key = hash.KeyOfBytes(line);
        return true;
    }
    std::int64_t value = 0;
    switch (integers.Read(line, value)) {
        case IntegerText::Kind::kInteger:
            key = hash.KeyOfInteger(value);
            return true;
        case IntegerText::Kind::kText:
            key = hash.KeyOfBytes(line);
            return true;
        case IntegerText::Kind::kError:
            break;
    }
    failure = integers.Failure();
    return false;
}

// The same key as a spill record holds it (a byte key's identity, without its 64-bit hash), for
// a line that goes straight to the spill files.
inline bool MakeKeyIdentity(IntegerText& integers, const LineHash& hash, std::string_view line,
                            bool integerRule, KeyIdentity& key, runtime::Status& failure) {
    if (!integerRule) {
        key = hash.IdentityOfBytes(line);
        return true;
    }
    std::int64_t value = 0;
    switch (integers.Read(line, value)) {
        case IntegerText::Kind::kInteger:
            key = hash.IdentityOfInteger(value);
            return true;
        case IntegerText::Kind::kText:
            key = hash.IdentityOfBytes(line);
            return true;
        case IntegerText::Kind::kError:
            break;
    }
    failure = integers.Failure();
    return false;
}

}  // namespace zorvik::dedup
