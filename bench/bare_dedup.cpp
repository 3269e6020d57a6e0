// The merge job's engine calls without the access layer: the yardstick for the job's overhead.
//
//   bare_dedup WORKDB OUT FILE1 [FILE2]
//
// Per line it asks of the engine exactly what the job asks: the lookup finalizes the previous
// statement, prepares "Select * From kx Where zd1='<line>'", steps it once and, on a row, runs
// the same text through sqlite3_get_table; a new line is inserted with sqlite3_exec. Lines that
// are no integer go the same way through kt as blob literals. Set-up matches the work database
// of the job: same tables, page cache, transaction and index.

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

sqlite3* db = nullptr;
sqlite3_stmt* held = nullptr;
std::string condition;
std::string statement;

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
    if (sqlite3_prepare_v2(db, statement.c_str(), static_cast<int>(statement.size() + 1), &held,
                           nullptr) != SQLITE_OK) {
        return false;
    }
    if (sqlite3_step(held) != SQLITE_ROW) return false;
    char** table_ = nullptr;
    int rows = 0;
    int columns = 0;
    const int rc = sqlite3_get_table(db, statement.c_str(), &table_, &rows, &columns, nullptr);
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
    const int rc = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc == SQLITE_OK) return true;
    if (rc != SQLITE_MISMATCH) return false;
    static const char kDigits[] = "0123456789ABCDEF";
    condition.assign("zd1=X'");
    for (char c : line) {
        condition.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
        condition.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
    }
    condition.push_back('\'');
    if (Exists("kt", condition)) return false;
    statement.assign("insert into kt (zd1) values (").append(condition, 4).append(")");
    return sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A plain buffered line reader: LF ends a line, one CR before it is dropped.
template <typename Sink>
void ForEachLine(const char* path, Sink sink) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        std::perror(path);
        return;
    }
    std::vector<char> buffer(1 << 20);
    std::size_t have = 0;
    while (true) {
        const ssize_t n = read(fd, buffer.data() + have, buffer.size() - have);
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
        std::size_t start = 0;
        while (const void* lf = std::memchr(buffer.data() + start, '\n', have - start)) {
            const std::size_t end = static_cast<const char*>(lf) - buffer.data();
            sink(std::string_view(buffer.data() + start, end - start));
            start = end + 1;
        }
        std::memmove(buffer.data(), buffer.data() + start, have - start);
        have -= start;
    }
    if (have > 0) sink(std::string_view(buffer.data(), have));
    close(fd);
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
    for (int file = 3; file < argc; ++file) {
        ForEachLine(argv[file], [&](std::string_view line) {
            ++read;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
            while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
            if (line.empty() || !InsertIfNew(line)) return;
            std::fwrite(line.data(), 1, line.size(), out);
            std::fwrite("\r\n", 1, 2, out);
            ++written;
        });
    }
    if (std::fclose(out) != 0) return 1;
    std::fprintf(stderr, "read %llu lines, wrote %llu lines\n", read, written);
    return 0;
}
