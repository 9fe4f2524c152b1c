#pragma once
// A text-completion model that the text pipeline may ask for help (the local language model).
// The pipeline never depends on how the model is reached.
#include <optional>
#include <string>

namespace vorenta {

class LanguageModel {
public:
    virtual ~LanguageModel() = default;
    // True when the model is configured and answering now.
    virtual bool isAvailable() = 0;
    // One answer to `text` under `instructions`, or none on any failure (time-out, refusal by
    // the transport, malformed answer). Blocks the calling thread until it answers.
    virtual std::optional<std::string> complete(const std::string& instructions,
                                                const std::string& text) = 0;
};

}  // namespace vorenta
