#pragma once
// The language model of this machine: a local OpenAI-compatible chat endpoint (llama.cpp server,
// Ollama, …) at the configured address.
//
// Thread: one call at a time per object; objects are independent. Failure: never throws from
// isAvailable() or complete(); every failure (not configured, no answer, HTTP error status,
// time-out, malformed reply) is "unavailable" or "no answer".
#include <string>

#include "engines/llm/LocalLanguageModelConfig.h"
#include "text/LanguageModel.h"

namespace vorenta {

class LocalLanguageModel : public LanguageModel {
public:
    // Throws what config.validate() throws for a configuration that cannot work.
    explicit LocalLanguageModel(LocalLanguageModelConfig config);

    // True when an endpoint is configured and GET <endpoint>/v1/models answers with a 2xx status
    // (and, without a configured model, lists at least one).
    bool isAvailable() override;
    // One chat completion (system = instructions, user = text) by POST
    // <endpoint>/v1/chat/completions; the first choice's message content, or none on any failure.
    std::optional<std::string> complete(const std::string& instructions,
                                        const std::string& text) override;

    const LocalLanguageModelConfig& config() const { return config_; }

private:
    std::string url(const std::string& path) const;
    LocalLanguageModelConfig config_;
    std::string listedModel_;  // the first listed model, learnt by isAvailable()
};

}  // namespace vorenta
