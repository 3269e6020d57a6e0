// The text-to-date-time conversion against a plain model of its rules: the parts read in order
// (year of one to four digits, then month, day, hour, minute and second of one or two), one
// separator after each of the first five, the text ending after the last part or going on with
// the second's unit, and the parts forming a valid date from 0100-01-01 to 9999-12-31 and a
// valid time of day. The day count is computed here with the civil-calendar formula.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "runtime/date_time.h"

namespace {

using zorvik::runtime::kEarliestDateTime;

// GBK unit characters: 年 月 日 时 分, and 秒 that may end the text.
constexpr std::string_view kUnits[] = {"\xC4\xEA", "\xD4\xC2", "\xC8\xD5", "\xCA\xB1", "\xB7\xD6"};
constexpr std::string_view kSecondUnit = "\xC3\xEB";

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

bool IsSeparator(char c, int part) {
    return c == '-' || c == '/' || c == '.' || c == ':' || (part == 2 && c == ' ');
}

double ModelDateTime(std::string_view text) {
    int parts[6] = {};
    std::size_t at = 0;
    for (int part = 0; part < 6; ++part) {
        const int maxDigits = part == 0 ? 4 : 2;
        int digits = 0;
        while (digits < maxDigits && at < text.size() && text[at] >= '0' && text[at] <= '9') {
            parts[part] = parts[part] * 10 + (text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0) break;
        if (part == 5 || at >= text.size()) continue;
        if (IsSeparator(text[at], part)) {
            ++at;
        } else if (text.substr(at).starts_with(kUnits[part])) {
            at += kUnits[part].size();
        }
    }
    if (at < text.size() && !text.substr(at).starts_with(kSecondUnit)) return kEarliestDateTime;

    const auto [y, m, d, h, mi, s] = parts;
    if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) {
        return kEarliestDateTime;
    }
    if (h > 23 || mi > 59 || s > 59) return kEarliestDateTime;
    const double days = static_cast<double>(DaysFromCivil(y, m, d) - DaysFromCivil(1899, 12, 30));
    const double time = (h * 3600 + mi * 60 + s) / 86400.0;
    // An OLE date: before the epoch the days count down while the time of day counts up.
    return days < 0 ? days - time : days + time;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zorvik::fuzz::AsText(data, size);
    const double value = zorvik::runtime::TextToDateTime(text);
    const double expected = ModelDateTime(text);
    if (!(value == expected)) {
        zorvik::fuzz::Show("text", text);
        std::fprintf(stderr, "  converted %.17g, expected %.17g\n", value, expected);
        zorvik::fuzz::Fail("TextToDateTime differs from the model");
    }
    // The earliest day's time of day counts up from its midnight, below kEarliestDateTime.
    zorvik::fuzz::Require(
        std::isfinite(value) && value > kEarliestDateTime - 1.0 && value < 2958466.0,
        "date-time out of range");
    return 0;
}
