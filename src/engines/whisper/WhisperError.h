#pragma once
// Errors of the Whisper engine: a VorentaError of domain "WhisperEngine" with a Japanese
// description naming the file or tensor at fault.
#include <string>

#include "platform/Error.h"

namespace vorenta::whisper {

enum class WhisperErrorCode : int {
    cannotOpen = -1,         // the file is missing or unreadable
    notGgml = -2,            // wrong magic or impossible header values
    truncated = -3,          // the file ends inside a header, vocabulary or tensor
    unknownTensorType = -4,  // a tensor type this engine does not read
    missingTensor = -5,      // a tensor the network needs is absent
    misshapedTensor = -6,    // a tensor has the wrong extents
    cancelled = -7,          // the caller's cancellation flag was set
    badInput = -8,           // invalid arguments (sample rate, options)
};

class WhisperError : public VorentaError {
public:
    WhisperError(WhisperErrorCode code, std::string description)
        : VorentaError("WhisperEngine", static_cast<int>(code), std::move(description)) {}
    WhisperErrorCode whisperCode() const { return static_cast<WhisperErrorCode>(code()); }
};

}  // namespace vorenta::whisper
