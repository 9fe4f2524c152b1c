#pragma once
// The language model of this machine: a local OpenAI-compatible chat endpoint (llama.cpp server,
// Ollama, …) at VORENTA_LLM_ENDPOINT, model VORENTA_LLM_MODEL.
//
// Thread: one call at a time per object; objects are independent. Failure: never throws from
// isAvailable() or complete(); every failure (not configured, no answer, HTTP error status,
// time-out, malformed reply) is "unavailable" or "no answer".
#include <memory>
#include <string>

#include "text/LanguageModel.h"

namespace vorenta {

struct LocalLanguageModelConfig {
    std::string endpoint;              // "http://127.0.0.1:8080"; empty = not configured
    std::string model;                 // empty = the first model the endpoint lists
    double answerTimeoutSeconds = 30;  // one chat completion
    double probeTimeoutSeconds = 5;    // the model list

    // VORENTA_LLM_ENDPOINT and VORENTA_LLM_MODEL, read now.
    static LocalLanguageModelConfig fromEnvironment();
};

class LocalLanguageModel : public LanguageModel {
public:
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

// The configured model of this machine (from the environment).
std::unique_ptr<LanguageModel> makeLocalLanguageModel();

}  // namespace vorenta
