#include "app/run_directory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zorvik::app {
namespace {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    const passwd* user = ::getpwuid(::geteuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

std::string CacheFolder() {
    // A relative XDG_CACHE_HOME is to be ignored, as the XDG base directory rules say.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/zorvik-dedup";
    return HomeFolder() + "/.cache/zorvik-dedup";
}

// Creates `path` and the folders above it that are missing, each for its owner only.
void CreateFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
        if (slash == std::string::npos) return;
    }
}

}  // namespace

std::string RunDirectoryFor(const std::string& programFolder) {
    if (::access(programFolder.c_str(), W_OK | X_OK) == 0) return programFolder;
    std::string cache = CacheFolder();
    CreateFolders(cache);
    return cache;
}

}  // namespace zorvik::app
