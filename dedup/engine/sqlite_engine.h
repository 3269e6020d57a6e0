#pragma once

#include <string>
#include <string_view>

#include "dedup/engine/line_engine.h"
#include "dedup/workdb/work_tables.h"

namespace zorvik::dedup {

// The work tables of the work database as a job's engine: every line is looked up and inserted
// through the access layer, and every verdict is given at once. The window's engine.
class SqliteEngine : public LineEngine {
  public:
    SqliteEngine(db::Database& database, db::RecordSet& cursor) : tables_(database, cursor) {}

    bool Reset() override { return tables_.Reset(); }
    void SetIntegerRule(bool on) override { tables_.SetIntegerRule(on); }
    Verdict KeepIfNew(std::string_view line, std::uint64_t position) override;
    bool Remember(std::string_view line, std::uint64_t /*position*/) override {
        return tables_.Insert(line);
    }
    runtime::Status Failure() const override { return tables_.Failure(); }

  private:
    WorkTables tables_;
};

}  // namespace zorvik::dedup
