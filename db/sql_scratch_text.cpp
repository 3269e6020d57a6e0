/*
 * Keeps one string for the whole process behind one mutex, both created on first use; readers get
 * a copy made while the lock is held.
 */
#include "db/sql_scratch_text.h"

#include <mutex>

namespace zorvik::db {
namespace {

std::mutex& ScratchMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& ScratchText() {
    static std::string text;
    return text;
}

}  // namespace

void SqlScratchText::Set(std::string_view statement) {
    std::lock_guard lock(ScratchMutex());
    ScratchText().assign(statement);
}

std::string SqlScratchText::Get() {
    std::lock_guard lock(ScratchMutex());
    return ScratchText();
}

}  // namespace zorvik::db
