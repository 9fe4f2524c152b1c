#pragma once
// Where the help window's pages are: "<resources>/help/<language>/index.html" for the languages
// "ja" and "en"; English is the fallback and always shipped.
//
// Pure functions of their arguments and the file system; any thread.
#include <filesystem>
#include <string>
#include <vector>

namespace vorenta {

// The first of the user's preferred languages ("ja-JP", "en_GB", "de", …, in order) whose
// language code is "ja" or "en"; "en" when none is.
std::string preferredHelpLanguage(const std::vector<std::string>& preferredLanguages);

// The start page of `language` under `helpRoot`, or the English one when that file is missing.
std::filesystem::path helpHomePage(const std::filesystem::path& helpRoot,
                                   const std::string& language);

}  // namespace vorenta
