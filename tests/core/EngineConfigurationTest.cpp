#include "core/EngineConfiguration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>

#include "LoopbackServer.h"
#include "Sandbox.h"
#include "core/RunServices.h"
#include "platform/Error.h"

namespace vorenta {
namespace {

using test::ScopedEnv;

const char* const kVariables[] = {"VORENTA_MODEL_SERVER", "VORENTA_DEFAULT_MODEL_HOST",
                                  "VORENTA_SPEECH_MODELS", "VORENTA_LLM_ENDPOINT",
                                  "VORENTA_LLM_MODEL"};

const std::string kText = "今日は晴れですが明日は雨が降るそうなので傘を持って出かけましょうね";
const std::string kPunctuated =
    "今日は晴れですが、明日は雨が降るそうなので、傘を持って出かけましょうね。";

// Unsets every variable the configuration reads, for the scope.
struct CleanEnvironment {
    ScopedEnv server{kVariables[0], ""}, host{kVariables[1], ""}, speech{kVariables[2], ""},
        endpoint{kVariables[3], ""}, model{kVariables[4], ""};
};

TEST(EngineConfigurationTest, EachVariableFillsItsFieldAndUnsetOrEmptyKeepsTheDefault) {
    CleanEnvironment clean;
    EXPECT_EQ(modelSourceConfigFromEnvironment().modelServer, "");
    EXPECT_EQ(modelSourceConfigFromEnvironment().defaultHost, models::kDefaultModelHost);
    EXPECT_EQ(speechRecognizerConfigFromEnvironment().modelRoot,
              SpeechRecognizerConfig{}.modelRoot);
    EXPECT_EQ(languageModelConfigFromEnvironment().endpoint, "");
    EXPECT_EQ(languageModelConfigFromEnvironment().model, "");

    struct Case {
        const char* variable;
        std::string value;
        std::function<std::string()> field;  // the field as its engine's reader fills it now
    } cases[] = {
        {"VORENTA_MODEL_SERVER", "https://models.example/",
         [] { return modelSourceConfigFromEnvironment().modelServer; }},
        {"VORENTA_DEFAULT_MODEL_HOST", "file:///srv/mirror",
         [] { return modelSourceConfigFromEnvironment().defaultHost; }},
        {"VORENTA_SPEECH_MODELS", "/opt/speech/models",
         [] { return speechRecognizerConfigFromEnvironment().modelRoot.string(); }},
        {"VORENTA_LLM_ENDPOINT", "http://127.0.0.1:11434",
         [] { return languageModelConfigFromEnvironment().endpoint; }},
        {"VORENTA_LLM_MODEL", "qwen2.5:7b",
         [] { return languageModelConfigFromEnvironment().model; }},
    };
    for (const auto& c : cases) {
        const std::string defaultValue = c.field();
        {
            ScopedEnv set(c.variable, c.value);
            EXPECT_EQ(c.field(), c.value) << c.variable;
        }
        // Read at every call: the value is gone again once the variable is.
        EXPECT_EQ(c.field(), defaultValue) << c.variable;
    }
    // Several variables set together each reach their own engine.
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
        std::function<void()> part;  // the reader of the engine the variable belongs to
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
            c.part();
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

// The real collaborators read the configuration when a run asks, not when they are made: a
// controller made before the variable changed still follows it.
TEST(EngineConfigurationTest, TheRealRunServicesReadTheConfigurationAtEachRun) {
    test::Sandbox box;
    CleanEnvironment clean;
    std::atomic<int> chats{0};
    test::LoopbackServer llm;
    llm.server().Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"data":[{"id":"m"}]})", "application/json");
    });
    llm.server().Post(
        "/v1/chat/completions", [&chats](const httplib::Request&, httplib::Response& res) {
            ++chats;
            const nlohmann::json reply = {{"choices", {{{"message", {{"content", kPunctuated}}}}}}};
            res.set_content(reply.dump(), "application/json");
        });
    llm.start();
    const RunServices services = makeRunServices();

    ChunkTextOptions options;
    options.isJapanese = true;
    options.devideTranscription = false;
    options.aiPunctuationCompletion = true;
    const std::vector<TranscribeSegment> turn = {{kText, 0, 6, {}}};
    auto runTurn = [&] {
        services.text->reloadDictionary();  // what the controller does before every run
        return services.text->processTurn(turn, 0, 0, 6, options);
    };
    // Made without an endpoint: no model to ask.
    EXPECT_NE(runTurn().text, kPunctuated);
    EXPECT_EQ(chats, 0);
    {
        ScopedEnv endpoint("VORENTA_LLM_ENDPOINT", llm.url());
        EXPECT_EQ(runTurn().text, kPunctuated);
        EXPECT_GT(chats, 0);
    }

    // A value that cannot work fails the run before any audio work, naming the variable.
    TranscriptionSettings settings;
    settings.whisperModel = "apple";
    settings.transcriptionLanguage = TranscriptionLanguage::english;
    EXPECT_EQ(services.engines->transcriberUnavailable(settings), std::nullopt);
    ScopedEnv bad("VORENTA_LLM_ENDPOINT", "127.0.0.1:8080");
    // Only a run that asks for AI punctuation needs the language model.
    EXPECT_EQ(services.engines->transcriberUnavailable(settings), std::nullopt);
    settings.aiPunctuationCompletion = true;
    const auto why = services.engines->transcriberUnavailable(settings);
    ASSERT_TRUE(why.has_value());
    EXPECT_EQ(why->rfind("環境変数 VORENTA_LLM_ENDPOINT の値が正しくありません: ", 0), 0u) << *why;
    EXPECT_THROW(runTurn(), VorentaError);
}

}  // namespace
}  // namespace vorenta
