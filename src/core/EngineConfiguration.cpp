#include "core/EngineConfiguration.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Error.h"

namespace vorenta {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// Sets `field` of `config` from the variable when it is set, and validates the result there and
// then, so that a failure is told with the variable that caused it.
template <class Config, class Field>
void apply(Config& config, const char* name, Field Config::*field) {
    const auto value = variable(name);
    if (!value) return;
    Config candidate = config;
    candidate.*field = Field(*value);
    try {
        candidate.validate();
    } catch (const VorentaError& e) {
        throw VorentaError(
            e.domain(), e.code(),
            "環境変数 " + std::string(name) + " の値が正しくありません: " + e.description());
    }
    config = std::move(candidate);
}

}  // namespace

models::ModelSourceConfig modelSourceConfigFromEnvironment() {
    models::ModelSourceConfig c;
    apply(c, "VORENTA_MODEL_SERVER", &models::ModelSourceConfig::modelServer);
    apply(c, "VORENTA_DEFAULT_MODEL_HOST", &models::ModelSourceConfig::defaultHost);
    c.validate();
    return c;
}

SpeechRecognizerConfig speechRecognizerConfigFromEnvironment() {
    SpeechRecognizerConfig c;
    apply(c, "VORENTA_SPEECH_MODELS", &SpeechRecognizerConfig::modelRoot);
    c.validate();
    return c;
}

LocalLanguageModelConfig languageModelConfigFromEnvironment() {
    LocalLanguageModelConfig c;
    apply(c, "VORENTA_LLM_ENDPOINT", &LocalLanguageModelConfig::endpoint);
    apply(c, "VORENTA_LLM_MODEL", &LocalLanguageModelConfig::model);
    c.validate();
    return c;
}

}  // namespace vorenta
