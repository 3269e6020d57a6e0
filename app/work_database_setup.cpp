#include "app/work_database_setup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "db/engine_text.h"
#include "db/field_def.h"

namespace zorvik::app {
namespace {

// Opens `path` and takes the exclusive lock without waiting: the descriptor, or -1 when the
// file is missing or another copy holds the lock.
int LockFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool FileExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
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
    // The old file goes only when no running copy holds it. Closing the probe descriptor is
    // safe here: this process has no connection to the file yet.
    bool heldElsewhere = false;
    if (FileExists(path)) {
        const int probe = LockFile(path);
        if (probe >= 0) {
            ::unlink(path.c_str());
            ::close(probe);
        } else {
            heldElsewhere = FileExists(path);
        }
    }

    const std::string gbkPath = ToGbkPath(path);
    if (gbkPath.empty() || !database.Open(gbkPath, true, "", true)) return Result::kOpenFailed;
    // Held for the life of this object; never closed while the connection lives, because
    // closing any descriptor of the file drops the engine's own locks on it.
    if (!heldElsewhere && lockFd_ < 0) lockFd_ = LockFile(path);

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

}  // namespace zorvik::app
