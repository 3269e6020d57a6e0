#pragma once

#include <string>

namespace zorvik::app {

// The folder for the work database. The program's folder comes first; when this user may not
// create files in it (an installed program under /usr/bin), the user's cache folder
// $XDG_CACHE_HOME/zorvik-dedup (by default ~/.cache/zorvik-dedup), created as needed and
// readable by its owner only. A folder that cannot be created is still returned: opening the
// work database there then fails and start-up says so.
std::string RunDirectoryFor(const std::string& programFolder);

}  // namespace zorvik::app
