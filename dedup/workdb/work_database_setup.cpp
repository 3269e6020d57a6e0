#include "dedup/workdb/work_database_setup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "db/engine_text.h"
#include "db/field_def.h"

namespace zorvik::dedup {
namespace {

// Opens `path`, creating it when missing, and takes the exclusive lock without waiting. Not
// open (errno set) when the file cannot be opened or the lock not taken.
runtime::UniqueFd LockFile(const std::string& path) {
    runtime::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.IsOpen()) return fd;
    int result;
    do {
        result = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        fd.Reset();
        errno = error;
    }
    return fd;
}

// The path as the GBK text that Database::Open takes; empty when GBK cannot hold it.
std::string ToGbkPath(const std::string& path) {
    std::string gbk = db::FromEngineText(path);
    const runtime::ByteBlock back = db::ToEngineText(gbk);
    if (gbk.empty() || back.size() != path.size() + 1 ||
        std::memcmp(path.data(), back.data(), path.size()) != 0) {
        return {};
    }
    return gbk;
}

db::FieldDef KeyField(std::int32_t typeCode, std::int32_t flags) {
    db::FieldDef field;
    field.name = "zd1";
    field.typeCode = typeCode;
    field.size = 20;
    field.flags = flags;
    return field;
}

}  // namespace

WorkDatabaseSetup::Result WorkDatabaseSetup::OpenFailed(runtime::Status failure) {
    failure_ = std::move(failure);
    return Result::kOpenFailed;
}

std::string WorkDatabaseSetup::OpenName(const std::string& path) {
    std::string name = ToGbkPath(path);
    if (!name.empty()) return name;
    // The layer takes GBK names only; the folder's descriptor gives the file an ASCII one.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (!folder_.IsOpen()) {
        folder_.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder_.IsOpen()) {
            failure_ = runtime::Status(runtime::Status::What::kOpenWorkDatabase, errno, folder);
            return {};
        }
    }
    name =
        ToGbkPath("/proc/self/fd/" + std::to_string(folder_.Get()) + "/" + path.substr(slash + 1));
    if (name.empty())
        failure_ = runtime::Status(runtime::Status::What::kOpenWorkDatabase,
                                   runtime::FileError::Cause::kNotGbkPath, path);
    return name;
}

WorkDatabaseSetup::Result WorkDatabaseSetup::Build(db::Database& database, db::RecordSet& cursor,
                                                   const std::string& path) {
    failure_ = {};
    const std::string openName = OpenName(path);
    if (openName.empty()) return Result::kOpenFailed;

    // The lock is taken before SQLite sees the file and is held for the life of this
    // object, so no other copy can find the file unlocked in between and start over on it. It
    // is never closed while the connection lives: closing any descriptor of the file drops
    // SQLite's own locks on it. Holding the lock, this copy starts afresh in place: the file
    // emptied, an old journal removed (nobody else may write one while the lock is held).
    if (!lock_.IsOpen()) {
        lock_ = LockFile(path);
        if (lock_.IsOpen()) {
            if (::ftruncate(lock_.Get(), 0) != 0) {
                return OpenFailed({runtime::Status::What::kOpenWorkDatabase, errno, path});
            }
            ::unlink((path + "-journal").c_str());
        } else if (errno == EWOULDBLOCK) {
            // Another running copy's database: not opened, not touched.
            return Result::kHeldByAnotherCopy;
        } else {
            // SQLite could not open what the lock cannot.
            return OpenFailed({runtime::Status::What::kOpenWorkDatabase, errno, path});
        }
    }

    if (!database.Open(openName, true, "", true)) {
        const char* words =
            database.GetHandle() != nullptr ? sqlite3_errmsg(database.GetHandle()) : nullptr;
        return OpenFailed(runtime::Status::OpenWorkDatabase(path, words != nullptr ? words : ""));
    }

    // A bounded page cache (192 MiB): tens of millions of keys stay mostly in memory, and larger
    // jobs spill to the file instead of growing the process further.
    database.Execute("PRAGMA cache_size = -196608");
    cursor.SetDatabase(database);

    // The work tables, one column zd1 each, the key of a line:
    // - kx: the lines SQLite reads as an integer, zd1 the integer (the row id, so a line that is
    //   not an integer is refused with SQLITE_MISMATCH and goes to kt);
    // - kt: every other line, zd1 its trimmed bytes as a blob (its primary key refuses a repeat);
    // - sy1: an index on kx's zd1; a row id needs none, but the set-up has always made it.
    const std::vector<db::FieldDef> integerKey{
        KeyField(db::FieldDef::kInteger, db::FieldDef::kPrimaryKey | db::FieldDef::kAutoIncrement)};
    if (!database.CreateTable("kx", integerKey)) return Result::kCreateTableFailed;
    const std::vector<db::FieldDef> bytesKey{
        KeyField(db::FieldDef::kBlob, db::FieldDef::kPrimaryKey)};
    if (!database.CreateTable("kt", bytesKey)) return Result::kCreateTableFailed;
    database.BeginTransaction();
    database.CreateIndex("kx", "zd1", "sy1");
    return Result::kReady;
}

}  // namespace zorvik::dedup
