/*
 * Answers whether a line is new through the work tables, and words the database's last error for
 * the user.
 */
#include "dedup/sqlite_engine.h"

#include "db/engine_text.h"

namespace zorvik::dedup {

LineEngine::Verdict SqliteEngine::KeepIfNew(std::string_view line) {
    switch (tables_.InsertIfNew(line)) {
        case WorkTables::Lookup::kNew:
            return Verdict::kNew;
        case WorkTables::Lookup::kFound:
            return Verdict::kFound;
        case WorkTables::Lookup::kError:
            break;
    }
    return Verdict::kError;
}

std::string SqliteEngine::FailureText() const {
    db::Database& database = tables_.Database();
    const std::string gbk = database.GetErrorMessage();
    const runtime::ByteBlock utf8 = db::ToEngineText(gbk);
    std::string text = "数据库操作失败：";
    // The converted text ends in a NUL that size() counts, so a size of 1 means an empty message
    // and the error code stands in.
    if (utf8.size() > 1) {
        text.append(reinterpret_cast<const char*>(utf8.data()), utf8.size() - 1);
    } else {
        text.append("错误码 " + std::to_string(database.GetErrorCode()));
    }
    return text;
}

}  // namespace zorvik::dedup
