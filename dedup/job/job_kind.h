#pragma once

#include <string_view>

namespace zorvik::dedup {

// merge and subtract decide each line as it comes; the other four count every line first.
enum class JobKind { kMerge, kSubtract, kCount, kRepeated, kUnique, kCommon };

// What sets the kinds apart, in one table for the window, the command line and the job.
struct JobKindInfo {
    JobKind kind;
    std::string_view command;  // its name on the command line
    bool counting;             // counts every line before it writes one (the tally engine)
    // Takes two files or more: the earlier ones are references, the lines kept are the last
    // file's (subtract: those no earlier file has; common: those every earlier file has).
    bool keepsLast;
    // Runs on every file of a batch, each file its own job (the other kinds need references).
    bool PerFile() const noexcept { return !keepsLast; }
    // How many input files the kind needs at least.
    int LeastInputs() const noexcept { return keepsLast ? 2 : 1; }
};

inline constexpr JobKindInfo kJobKinds[] = {
    {JobKind::kMerge, "merge", false, false},  {JobKind::kSubtract, "subtract", false, true},
    {JobKind::kCount, "count", true, false},   {JobKind::kRepeated, "repeated", true, false},
    {JobKind::kUnique, "unique", true, false}, {JobKind::kCommon, "common", true, true},
};

// InfoOf reads the table by the kind's value.
static_assert([] {
    int at = 0;
    for (const JobKindInfo& info : kJobKinds) {
        if (static_cast<int>(info.kind) != at++) return false;
    }
    return true;
}());

constexpr const JobKindInfo& InfoOf(JobKind kind) noexcept {
    return kJobKinds[static_cast<int>(kind)];
}
// The kind named `command` on a command line; null for none.
constexpr const JobKindInfo* KindNamed(std::string_view command) noexcept {
    for (const JobKindInfo& info : kJobKinds) {
        if (info.command == command) return &info;
    }
    return nullptr;
}

}  // namespace zorvik::dedup
