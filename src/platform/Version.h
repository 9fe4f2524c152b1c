#pragma once
// The product's version, one value for the whole build (the project version in the top-level
// CMakeLists.txt): the About panel, the update check, the JSON export and `--version` all read it.
#include <string>

namespace vorenta {

// The running application's version, e.g. "4.1.0".
std::string applicationVersion();

}  // namespace vorenta
