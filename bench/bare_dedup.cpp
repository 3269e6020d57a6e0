// The merge job's engine calls without the access layer: the yardstick for the job's overhead.
//
//   bare_dedup WORKDB OUT FILE1 [FILE2]
//
// Lines are read and trimmed as the job reads them (runtime::TextFileReader, TrimBlanks), and
// every statement goes to the engine after the same GBK -> UTF-8 conversion, so the program is
// valid on any file, Chinese and mixed ones included. Per line it asks of the engine exactly
// what the job asks: the lookup finalizes the previous statement, prepares
// "Select * From kx Where zd1='<line>'", steps it once and, on a row, runs the same text through
// sqlite3_get_table; a new line is inserted with sqlite3_exec. A line that is no integer is
// then bound as a blob to one "insert or ignore" into kt, prepared once, as the job does.
// Set-up matches the work database of the job: same tables, page cache, transaction and index.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "db/engine_text.h"
#include "runtime/text.h"
#include "runtime/text_file_reader.h"

namespace {

sqlite3* db = nullptr;
sqlite3_stmt* held = nullptr;
std::string condition;
std::string statement;
zorvik::runtime::ByteBlock converted;

// The statement as the engine gets it: converted from GBK, with its terminator.
const char* Converted(const std::string& gbk) {
    zorvik::db::ToEngineText(gbk, converted);
    return reinterpret_cast<const char*>(converted.data());
}

void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
        sqlite3_free(error);
    }
}

bool Exists(std::string_view table, std::string_view where) {
    sqlite3_finalize(held);
    held = nullptr;
    statement.assign("Select * From ").append(table).append(" Where ").append(where);
    const char* text = Converted(statement);
    if (sqlite3_prepare_v2(db, text, static_cast<int>(converted.size()), &held, nullptr) !=
        SQLITE_OK) {
        return false;
    }
    if (sqlite3_step(held) != SQLITE_ROW) return false;
    char** table_ = nullptr;
    int rows = 0;
    int columns = 0;
    const int rc = sqlite3_get_table(db, text, &table_, &rows, &columns, nullptr);
    sqlite3_free_table(table_);
    return rc == SQLITE_OK && rows > 0;
}

bool InsertIfNew(std::string_view line) {
    condition.assign("zd1='");
    for (char c : line) {
        if (c == '\'') condition.push_back('\'');
        condition.push_back(c);
    }
    condition.push_back('\'');
    if (Exists("kx", condition)) return false;
    statement.assign("insert into kx (zd1) values (").append(condition, 4).append(")");
    char* error = nullptr;
    const int rc = sqlite3_exec(db, Converted(statement), nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc == SQLITE_OK) return true;
    if (rc != SQLITE_MISMATCH) return false;
    static sqlite3_stmt* insertBytes = nullptr;
    if (insertBytes == nullptr &&
        sqlite3_prepare_v2(db, "insert or ignore into kt (zd1) values (?1)", -1, &insertBytes,
                           nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_bind_blob64(insertBytes, 1, line.data(), line.size(), SQLITE_STATIC);
    const bool added = sqlite3_step(insertBytes) == SQLITE_DONE && sqlite3_changes(db) > 0;
    sqlite3_reset(insertBytes);
    sqlite3_clear_bindings(insertBytes);
    return added;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bare_dedup WORKDB OUT FILE1 [FILE2]\n");
        return 2;
    }
    unlink(argv[1]);
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != 0) {
        return 1;
    }
    sqlite3_close(db);
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != 0) return 1;
    // The job's set-up creates the file before opening it, so it is opened as an existing one.
    Exec("PRAGMA synchronous = OFF");
    Exec("PRAGMA cache_size = -196608");
    Exec("create table 'kx' (zd1 Integer Primary Key AutoIncrement )");
    Exec("create table 'kt' (zd1 Blob Primary Key )");
    Exec("begin transaction");
    Exec("create index if not exists sy1 on kx(zd1)");
    Exec("Delete From kx");
    Exec("Delete From kt");

    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 1;
    std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
    unsigned long long read = 0, written = 0;
    zorvik::runtime::TextFileReader reader;
    for (int file = 3; file < argc; ++file) {
        if (!reader.Open(argv[file])) {
            std::perror(argv[file]);
            return 1;
        }
        std::string_view line;
        while (!reader.AtEnd() && reader.ReadLine(line)) {
            ++read;
            line = zorvik::runtime::TrimBlanks(line);
            if (line.empty() || !InsertIfNew(line)) continue;
            std::fwrite(line.data(), 1, line.size(), out);
            std::fwrite("\r\n", 1, 2, out);
            ++written;
        }
        if (reader.Error().Failed()) return 1;
        reader.Close();
    }
    if (std::fclose(out) != 0) return 1;
    std::fprintf(stderr, "read %llu lines, wrote %llu lines\n", read, written);
    return 0;
}
