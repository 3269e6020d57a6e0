#pragma once

#include "dedup/job/job_kind.h"

class QComboBox;

namespace zorvik::app {

// The jobs as the window's lists offer them, in their order, each with what the list says of it.
struct JobChoice {
    dedup::JobKind kind;
    const char* caption;
};

inline constexpr JobChoice kJobChoices[] = {
    {dedup::JobKind::kMerge, "去重复：各文件的不同行，按先后顺序"},
    {dedup::JobKind::kCount, "统计次数：每个不同的行及其出现次数"},
    {dedup::JobKind::kRepeated, "只留重复行：出现至少 N 次的行"},
    {dedup::JobKind::kUnique, "只留不重复行：只出现一次的行"},
    {dedup::JobKind::kSubtract, "去掉已有的行：最后一个文件中，前面各文件都没有的行"},
    {dedup::JobKind::kCommon, "共有的行：最后一个文件中，前面各文件都有的行"},
};

// Fills `box` with the jobs, each item's data its kind; `perFileOnly` leaves out those that
// need files beside the one whose lines they keep.
void AddJobChoices(QComboBox& box, bool perFileOnly);

}  // namespace zorvik::app
