#include "core/EngineConfiguration.h"

#include <gtest/gtest.h>

#include <functional>

#include "Sandbox.h"
#include "platform/Error.h"

namespace vorenta {
namespace {

using test::ScopedEnv;

const char* const kVariables[] = {"VORENTA_MODEL_SERVER", "VORENTA_DEFAULT_MODEL_HOST",
                                  "VORENTA_SPEECH_MODELS", "VORENTA_LLM_ENDPOINT",
                                  "VORENTA_LLM_MODEL"};

// Unsets every variable the configuration reads, for the scope.
struct CleanEnvironment {
    ScopedEnv server{kVariables[0], ""}, host{kVariables[1], ""}, speech{kVariables[2], ""},
        endpoint{kVariables[3], ""}, model{kVariables[4], ""};
};

TEST(EngineConfigurationTest, EachVariableFillsItsFieldAndUnsetOrEmptyKeepsTheDefault) {
    CleanEnvironment clean;
    const EngineConfiguration defaults = engineConfigurationFromEnvironment();
    EXPECT_EQ(defaults.modelSource.modelServer, "");
    EXPECT_EQ(defaults.modelSource.defaultHost, models::kDefaultModelHost);
    EXPECT_EQ(defaults.speechRecognizer.modelRoot, SpeechRecognizerConfig{}.modelRoot);
    EXPECT_EQ(defaults.languageModel.endpoint, "");
    EXPECT_EQ(defaults.languageModel.model, "");

    struct Case {
        const char* variable;
        std::string value;
        std::function<std::string(const EngineConfiguration&)> field;
    } cases[] = {
        {"VORENTA_MODEL_SERVER", "https://models.example/",
         [](const EngineConfiguration& c) { return c.modelSource.modelServer; }},
        {"VORENTA_DEFAULT_MODEL_HOST", "file:///srv/mirror",
         [](const EngineConfiguration& c) { return c.modelSource.defaultHost; }},
        {"VORENTA_SPEECH_MODELS", "/opt/speech/models",
         [](const EngineConfiguration& c) { return c.speechRecognizer.modelRoot.string(); }},
        {"VORENTA_LLM_ENDPOINT", "http://127.0.0.1:11434",
         [](const EngineConfiguration& c) { return c.languageModel.endpoint; }},
        {"VORENTA_LLM_MODEL", "qwen2.5:7b",
         [](const EngineConfiguration& c) { return c.languageModel.model; }},
    };
    for (const auto& c : cases) {
        {
            ScopedEnv set(c.variable, c.value);
            EXPECT_EQ(c.field(engineConfigurationFromEnvironment()), c.value) << c.variable;
        }
        // Read at every call: the value is gone again once the variable is.
        EXPECT_EQ(c.field(engineConfigurationFromEnvironment()), c.field(defaults)) << c.variable;
    }
    // The parts agree with the whole.
    ScopedEnv server("VORENTA_MODEL_SERVER", "http://127.0.0.1:9000");
    ScopedEnv speech("VORENTA_SPEECH_MODELS", "/srv/speech");
    ScopedEnv endpoint("VORENTA_LLM_ENDPOINT", "http://127.0.0.1:8080");
    EXPECT_EQ(modelSourceConfigFromEnvironment().modelServer, "http://127.0.0.1:9000");
    EXPECT_EQ(speechRecognizerConfigFromEnvironment().modelRoot, "/srv/speech");
    EXPECT_EQ(languageModelConfigFromEnvironment().endpoint, "http://127.0.0.1:8080");
}

TEST(EngineConfigurationTest, ABadValueIsRefusedNamingTheVariableAndTheValue) {
    CleanEnvironment clean;
    struct Case {
        const char* variable;
        const char* value;
        std::function<void()> part;  // the one-engine reader that must refuse it too
    } cases[] = {
        {"VORENTA_MODEL_SERVER", "models.example", [] { modelSourceConfigFromEnvironment(); }},
        {"VORENTA_MODEL_SERVER", "file://relative", [] { modelSourceConfigFromEnvironment(); }},
        {"VORENTA_DEFAULT_MODEL_HOST", "huggingface.co",
         [] { modelSourceConfigFromEnvironment(); }},
        {"VORENTA_SPEECH_MODELS", "share/pocketsphinx",
         [] { speechRecognizerConfigFromEnvironment(); }},
        {"VORENTA_LLM_ENDPOINT", "127.0.0.1:8080", [] { languageModelConfigFromEnvironment(); }},
    };
    for (const auto& c : cases) {
        ScopedEnv bad(c.variable, c.value);
        try {
            engineConfigurationFromEnvironment();
            ADD_FAILURE() << "accepted " << c.variable << "=" << c.value;
        } catch (const VorentaError& e) {
            const std::string& d = e.description();
            EXPECT_EQ(
                d.rfind("環境変数 " + std::string(c.variable) + " の値が正しくありません: ", 0), 0u)
                << d;
            EXPECT_NE(d.find(std::string("\"") + c.value + "\""), std::string::npos) << d;
        }
        EXPECT_THROW(c.part(), VorentaError) << c.variable;
    }
    // A bad value of one engine does not stop the readers of the others.
    ScopedEnv badEndpoint("VORENTA_LLM_ENDPOINT", "127.0.0.1:8080");
    EXPECT_NO_THROW(modelSourceConfigFromEnvironment());
    EXPECT_NO_THROW(speechRecognizerConfigFromEnvironment());
}

}  // namespace
}  // namespace vorenta
