// The work tables with hostile lines, over a real work database in a temporary folder. Each
// input is a list of lines separated by zero bytes (a line read from a file never holds one);
// the first byte of a line picks the call. Whatever a line holds (quotes, semicolons, SQL of its
// own, broken GBK), the engine never reports an error, the line is found once it went in, the
// tables grow by exactly the lines that were new, the open transaction stays open and the
// schema never changes.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dedup/workdb/work_database.h"
#include "dedup/workdb/work_tables.h"
#include "fuzz/fuzz_check.h"
#include "tests/db/temp_folder.h"

namespace {

using zorvik::dedup::WorkTables;
using zorvik::fuzz::Require;
using zorvik::fuzz::Show;
using Lookup = WorkTables::Lookup;

// The work database of this process, in a folder of its own that goes when the process ends.
class Workspace {
  public:
    Workspace() {
        Require(!folder_.Path().empty(), "mkdtemp");
        Require(work_.Open(folder_.File("vex.db")) == zorvik::dedup::WorkDatabase::Result::kReady,
                "work database set-up");
        schema_ = Schema();
    }

    WorkTables& Tables() { return tables_; }
    sqlite3* Handle() const { return work_.Connection().GetHandle(); }
    const std::string& SchemaAtStart() const { return schema_; }

    // Every row of sqlite_master, as one text.
    std::string Schema() const {
        return Rows(
            "select type, name, tbl_name, ifnull(sql, '') from sqlite_master order by name");
    }

    std::int64_t RowCount() const {
        return std::stoll(Rows("select (select count(*) from kx) + (select count(*) from kt)"));
    }

  private:
    // The rows of a query asked of the engine directly, not through the layer under test.
    std::string Rows(const char* sql) const {
        sqlite3_stmt* statement = nullptr;
        Require(sqlite3_prepare_v2(Handle(), sql, -1, &statement, nullptr) == SQLITE_OK,
                "prepare a check query");
        std::string rows;
        int code;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                rows.append(text != nullptr ? text : "");
                rows.push_back('|');
            }
            rows.pop_back();
            rows.push_back('\n');
        }
        sqlite3_finalize(statement);
        Require(code == SQLITE_DONE, "step a check query");
        return rows;
    }

    zorvik::testing::TempFolder folder_;
    zorvik::dedup::WorkDatabase work_;
    WorkTables tables_{work_.Connection(), work_.Cursor()};
    std::string schema_;
};

[[noreturn]] void Broken(const char* what, std::string_view line) {
    Show("line", line);
    zorvik::fuzz::Fail(what);
}

// Once a line went in, asking again finds it and adds nothing.
void CheckFoundAgain(Workspace& work, std::string_view line, std::int64_t rows) {
    if (work.Tables().InsertIfNew(line) != Lookup::kFound) {
        Broken("a line that went in is not found", line);
    }
    if (work.RowCount() != rows) Broken("a repeated line changed the tables", line);
}

void CheckLine(Workspace& work, unsigned char call, std::string_view line) {
    WorkTables& tables = work.Tables();
    const std::int64_t before = work.RowCount();
    switch (call % 4) {
        case 0:
        case 1: {
            const Lookup lookup = tables.InsertIfNew(line);
            if (lookup == Lookup::kError) Broken("engine error on keep-if-new", line);
            const std::int64_t after = work.RowCount();
            if (after != before + (lookup == Lookup::kNew ? 1 : 0)) {
                std::fprintf(stderr, "  rows %lld -> %lld, new %d\n",
                             static_cast<long long>(before), static_cast<long long>(after),
                             static_cast<int>(lookup == Lookup::kNew));
                Broken("keep-if-new changed the tables by more than the line", line);
            }
            CheckFoundAgain(work, line, after);
            break;
        }
        case 2: {
            if (!tables.Insert(line)) Broken("engine error on insert", line);
            const std::int64_t after = work.RowCount();
            if (after != before && after != before + 1) {
                Broken("insert changed the tables by more than the line", line);
            }
            CheckFoundAgain(work, line, after);
            break;
        }
        default:
            Require(tables.Reset(), "engine error on reset");
            Require(work.RowCount() == 0, "reset left rows");
            break;
    }
    // A number written with leading zeros is the same line as without them.
    if (!line.empty() && line.size() <= 18 &&
        line.find_first_not_of("0123456789") == std::string_view::npos && call % 4 != 3) {
        const std::string padded = "00" + std::string(line);
        if (tables.InsertIfNew(padded) != Lookup::kFound) {
            Broken("a number with leading zeros is not the same line", line);
        }
    }
    if (sqlite3_get_autocommit(work.Handle()) != 0) Broken("the open transaction ended", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Workspace work;
    Require(work.Tables().Reset(), "engine error on reset");

    std::string_view rest = zorvik::fuzz::AsText(data, size);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty()) continue;
        const auto call = static_cast<unsigned char>(line.front());
        line.remove_prefix(1);
        CheckLine(work, call, line);
    }

    const std::string schema = work.Schema();
    if (schema != work.SchemaAtStart()) {
        Show("schema at start", work.SchemaAtStart());
        Show("schema now", schema);
        zorvik::fuzz::Fail("the schema changed");
    }
    return 0;
}
