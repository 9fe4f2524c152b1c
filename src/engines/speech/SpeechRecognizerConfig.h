#pragma once
// Where the system recogniser finds its models. A plain value; the caller fills it (the engine
// never reads the environment).
#include <filesystem>

namespace vorenta {

struct SpeechRecognizerConfig {
    // The folder holding one model folder per locale ("en-us", …); the one the system's
    // recogniser packages install by default.
    std::filesystem::path modelRoot = "/usr/share/pocketsphinx/model";

    // Throws VorentaError("RecognizerError", 5, …) with a Japanese description when the folder
    // is empty or not absolute: a relative folder would depend on the working folder of whoever
    // starts the program. A folder that does not exist is allowed; its locales count as missing.
    void validate() const;
};

}  // namespace vorenta
