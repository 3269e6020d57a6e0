#pragma once

#include <string_view>

namespace zorvik::runtime {

// Days since 1899-12-30 00:00:00, the fraction being the time of day (OLE automation date).
using DateTime = double;

// 0100-01-01 00:00:00, the value of every text that is not a valid date-time.
inline constexpr DateTime kEarliestDateTime = -657434.0;

// Reads year, month, day, hour, minute and second from a GBK text such as "2015-03-26 12:30:45"
// or "2015年3月26日"; see the cursor's ReadDateTime. Invalid or empty text gives kEarliestDateTime.
DateTime TextToDateTime(std::string_view text);

}  // namespace zorvik::runtime
