#include "app/run_directory.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/db/temp_folder.h"

namespace zorvik::app {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

struct Environment {
    const char* xdgCacheHome;  // nullptr: unset
    const char* home;
};

// RunDirectoryFor in a child process with `env`, as a user who may not write to a folder of
// mode 0555: root bypasses permissions, so a child of root drops to "nobody" first.
std::string RunDirectoryInChild(const std::string& programFolder, const Environment& env) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (env.xdgCacheHome != nullptr) {
            ::setenv("XDG_CACHE_HOME", env.xdgCacheHome, 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
        ::setenv("HOME", env.home, 1);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(1);
        const std::string chosen = RunDirectoryFor(programFolder);
        const bool written = ::write(pipeFds[1], chosen.data(), chosen.size()) ==
                             static_cast<ssize_t>(chosen.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string chosen;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) chosen.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return chosen;
}

fs::perms Mode(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::all;
}

TEST(RunDirectoryTest, ProgramFolderFirstThenTheUsersCacheFolder) {
    TempFolder folder;
    // Reachable for the unprivileged child; its home and cache live in a folder open to all.
    fs::permissions(folder.Path(),
                    fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    const fs::path user = folder.Path() / "user";
    fs::create_directory(user);
    fs::permissions(user, fs::perms::all);
    const fs::path writable = folder.Path() / "writable";
    fs::create_directory(writable);
    fs::permissions(writable, fs::perms::all);
    const fs::path readOnly = folder.Path() / "bin";
    fs::create_directory(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);

    const std::string home = (user / "home").string();
    const std::string xdg = (user / "xdg" / "cache").string();
    // A writable program folder is used as it is; no cache folder is made.
    EXPECT_EQ(RunDirectoryInChild(writable.string(), {xdg.c_str(), home.c_str()}),
              writable.string());
    EXPECT_FALSE(fs::exists(user / "xdg"));

    struct Case {
        const char* name;
        Environment env;
        fs::path expected;
    };
    const Case cases[] = {
        {"XDG_CACHE_HOME", {xdg.c_str(), home.c_str()}, fs::path(xdg) / "zorvik-dedup"},
        {"relative XDG_CACHE_HOME is ignored",
         {"cache", home.c_str()},
         fs::path(home) / ".cache" / "zorvik-dedup"},
        {"no XDG_CACHE_HOME", {nullptr, home.c_str()}, fs::path(home) / ".cache/zorvik-dedup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunDirectoryInChild(readOnly.string(), c.env), c.expected.string());
        EXPECT_TRUE(fs::is_directory(c.expected));
    }
    // Every folder made for the cache is its owner's only.
    for (const fs::path& created :
         {fs::path(xdg).parent_path(), fs::path(xdg), fs::path(xdg) / "zorvik-dedup",
          fs::path(home), fs::path(home) / ".cache", fs::path(home) / ".cache/zorvik-dedup"}) {
        SCOPED_TRACE(created.string());
        EXPECT_EQ(Mode(created), fs::perms::owner_all);
    }
}

}  // namespace
}  // namespace zorvik::app
