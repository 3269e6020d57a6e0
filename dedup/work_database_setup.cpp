#include "dedup/work_database_setup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "db/engine_text.h"
#include "db/field_def.h"

namespace zorvik::dedup {
namespace {

// Opens `path`, creating it when missing, and takes the exclusive lock without waiting. The
// descriptor, or -1 (errno set) when the file cannot be opened or the lock not taken.
int LockFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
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

WorkDatabaseSetup::~WorkDatabaseSetup() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

WorkDatabaseSetup::Result WorkDatabaseSetup::Build(db::Database& database, db::RecordSet& cursor,
                                                   const std::string& path) {
    const std::string gbkPath = ToGbkPath(path);
    if (gbkPath.empty()) return Result::kOpenFailed;

    // The lock is taken before the engine sees the file and is held for the life of this
    // object, so no other copy can find the file unlocked in between and start over on it. It
    // is never closed while the connection lives: closing any descriptor of the file drops the
    // engine's own locks on it. Holding the lock, this copy starts afresh in place: the file
    // emptied, an old journal removed (nobody else may write one while the lock is held).
    if (lockFd_ < 0) {
        lockFd_ = LockFile(path);
        if (lockFd_ >= 0) {
            if (::ftruncate(lockFd_, 0) != 0) return Result::kOpenFailed;
            ::unlink((path + "-journal").c_str());
        } else if (errno == EWOULDBLOCK) {
            // Another running copy's database: not opened, not touched.
            return Result::kCreateTableFailed;
        }
    }

    if (!database.Open(gbkPath, true, "", true)) return Result::kOpenFailed;

    // A bounded page cache (192 MiB): tens of millions of keys stay mostly in memory, and larger
    // jobs spill to the file instead of growing the process further.
    database.Execute("PRAGMA cache_size = -196608");
    cursor.SetDatabase(database);

    const std::vector<db::FieldDef> integerKey{KeyField(0, 3)};
    if (!database.CreateTable("kx", integerKey)) return Result::kCreateTableFailed;
    const std::vector<db::FieldDef> bytesKey{KeyField(4, 1)};
    if (!database.CreateTable("kt", bytesKey)) return Result::kCreateTableFailed;
    database.BeginTransaction();
    database.CreateIndex("kx", "zd1", "sy1");
    return Result::kReady;
}

}  // namespace zorvik::dedup
