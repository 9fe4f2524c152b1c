#pragma once
// Where Vorenta keeps its files. Every function reads the environment on each call, so tests can
// point HOME and the XDG variables at a temporary folder.
#include <filesystem>

namespace vorenta::paths {

// $HOME (or the password database's home when HOME is unset).
std::filesystem::path home();
// $XDG_DOCUMENTS_DIR, else the DOCUMENTS entry of $XDG_CONFIG_HOME/user-dirs.dirs, else
// ~/Documents.
std::filesystem::path documents();
// $XDG_DATA_HOME/vorenta, else ~/.local/share/vorenta ("Application Support").
std::filesystem::path appData();
// $XDG_CONFIG_HOME/vorenta, else ~/.config/vorenta.
std::filesystem::path config();
// $TMPDIR, else /tmp.
std::filesystem::path temporary();
// The folder of shipped resources (dummy_cohort.json, help, samples): $VORENTA_RESOURCES, else
// the installed share folder beside the executable, else the source tree's resources folder.
std::filesystem::path resources();

}  // namespace vorenta::paths
