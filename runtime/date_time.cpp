#include "runtime/date_time.h"

#include <chrono>
#include <cstddef>

namespace zorvik::runtime {
namespace {

// GBK unit characters.
constexpr std::string_view kYearUnit = "\xC4\xEA";    // 年
constexpr std::string_view kMonthUnit = "\xD4\xC2";   // 月
constexpr std::string_view kDayUnit = "\xC8\xD5";     // 日
constexpr std::string_view kHourUnit = "\xCA\xB1";    // 时
constexpr std::string_view kMinuteUnit = "\xB7\xD6";  // 分
constexpr std::string_view kSecondUnit = "\xC3\xEB";  // 秒

enum Part { kYear, kMonth, kDay, kHour, kMinute, kSecond, kPartCount };

constexpr std::string_view kUnits[kPartCount] = {kYearUnit, kMonthUnit,  kDayUnit,
                                                 kHourUnit, kMinuteUnit, {}};

// Reads up to `maxDigits` decimal digits at `at`; false when there is none.
bool ReadNumber(std::string_view text, std::size_t& at, int maxDigits, int& number) {
    int digits = 0;
    number = 0;
    while (at < text.size() && digits < maxDigits && text[at] >= '0' && text[at] <= '9') {
        number = number * 10 + (text[at] - '0');
        ++at;
        ++digits;
    }
    return digits > 0;
}

// Consumes at most one separator after `part`.
void SkipSeparator(std::string_view text, std::size_t& at, int part) {
    if (at >= text.size()) return;
    const char c = text[at];
    if (c == '-' || c == '/' || c == '.' || c == ':' || (part == kDay && c == ' ')) {
        ++at;
        return;
    }
    const std::string_view unit = kUnits[part];
    if (!unit.empty() && text.substr(at, unit.size()) == unit) at += unit.size();
}

}  // namespace

DateTime TextToDateTime(std::string_view text) {
    int parts[kPartCount] = {};
    std::size_t at = 0;
    for (int part = kYear; part < kPartCount; ++part) {
        if (!ReadNumber(text, at, part == kYear ? 4 : 2, parts[part])) break;
        // Nothing but 秒 may follow the second, and that is checked below.
        if (part != kSecond) SkipSeparator(text, at, part);
    }
    if (at < text.size() && text.substr(at, kSecondUnit.size()) != kSecondUnit) {
        return kEarliestDateTime;
    }

    using namespace std::chrono;
    const year_month_day date{year{parts[kYear]}, month{static_cast<unsigned>(parts[kMonth])},
                              day{static_cast<unsigned>(parts[kDay])}};
    if (!date.ok() || parts[kYear] < 100 || parts[kYear] > 9999) return kEarliestDateTime;
    if (parts[kHour] > 23 || parts[kMinute] > 59 || parts[kSecond] > 59) return kEarliestDateTime;

    constexpr sys_days kEpoch = year{1899} / December / 30;
    const double days = (sys_days{date} - kEpoch).count();
    const double fraction = (parts[kHour] * 3600 + parts[kMinute] * 60 + parts[kSecond]) / 86400.0;
    // Before the epoch the whole days count down while the time of day still counts up.
    return days < 0 ? days - fraction : days + fraction;
}

}  // namespace zorvik::runtime
