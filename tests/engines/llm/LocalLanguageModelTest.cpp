/*
 * Tests LocalLanguageModel and completePunctuationWithLanguageModel against ChatEndpoint, a
 * loopback OpenAI-compatible server whose answers each test sets before calling the client. The
 * endpoint serves a model list and a chat completion built from its public fields, records each
 * chat request body under a mutex, and can delay its reply. The tests cover which answers the
 * punctuation check accepts and which fall back to the input, and the shape of the single request
 * sent. They also check how the model is chosen from the list, when the client counts as
 * available, and which configurations are refused.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <mutex>

#include <nlohmann/json.hpp>

#include "LoopbackServer.h"
#include "engines/llm/LocalLanguageModel.h"
#include "platform/Error.h"
#include "text/PunctuationCompletion.h"

namespace vorenta {
namespace {

// An OpenAI-compatible chat endpoint on 127.0.0.1 that answers as the test says.
class ChatEndpoint {
public:
    // Status and body for GET /v1/models. The default lists one model, the one picked when no
    // model is configured.
    int modelsStatus = 200;
    std::string modelsBody = R"({"object":"list","data":[{"id":"listed-model"}]})";
    int chatStatus = 200;
    std::string chatContent;
    std::string rawChatBody;  // sent instead of a well-formed reply when not empty
    // Applied after the reply is built, outside the lock.
    std::chrono::milliseconds chatDelay{0};

    ChatEndpoint() {
        // Handlers read the public fields under mutex_, the same mutex requests() takes.
        server_.server().Get("/v1/models", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.status = modelsStatus;
            res.set_content(modelsBody, "application/json");
        });
        server_.server().Post(
            "/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
                // The body is recorded before the delay, so a request the client gave up on still
                // counts. Sleeping after the lock is released keeps requests() from waiting on it.
                std::chrono::milliseconds delay;
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(req.body);
                    delay = chatDelay;
                    res.status = chatStatus;
                    // A chat completion with one choice whose assistant message carries
                    // chatContent.
                    const nlohmann::json reply = {
                        {"object", "chat.completion"},
                        {"choices",
                         {{{"index", 0},
                           {"message", {{"role", "assistant"}, {"content", chatContent}}}}}}};
                    res.set_content(rawChatBody.empty() ? reply.dump() : rawChatBody,
                                    "application/json");
                }
                std::this_thread::sleep_for(delay);
            });
        server_.start();
    }

    // Base URL of the loopback server.
    std::string endpoint() const { return server_.url(); }
    // Returns a copy taken under the lock, so callers can read it while handlers still run.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    test::LoopbackServer server_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// The input without punctuation, and the same characters with commas and a final full stop: the
// answer the check accepts.
const std::string kText = "今日は晴れですが明日は雨が降るそうなので傘を持って出かけましょうね";
const std::string kPunctuated =
    "今日は晴れですが、明日は雨が降るそうなので、傘を持って出かけましょうね。";

// Adds a trailing slash to the base URL and sets both timeouts to half a second, so the 900 ms
// delay below outlasts the answer timeout.
LocalLanguageModelConfig configFor(const ChatEndpoint& endpoint, const std::string& model = "m1") {
    LocalLanguageModelConfig c;
    c.endpoint = endpoint.endpoint() + "/";
    c.model = model;
    c.answerTimeoutSeconds = 0.5;
    c.probeTimeoutSeconds = 0.5;
    return c;
}

// completePunctuationWithLanguageModel returns the answer only when it passes the checks, and
// otherwise the input. A replaced character, a reply that asks back, a line break inside the text,
// an HTTP 500, a body that is not JSON, or a late answer all give kText. Line breaks around the
// answer are removed. Each case must send exactly one chat request and finish within 850 ms.
TEST(LocalLanguageModelTest, EachKindOfAnswerThroughTheChecks) {
    struct Case {
        const char* what;
        int status;
        std::string content;
        std::string raw;
        int delayMs;
        std::string result;
    } cases[] = {
        {"accepted punctuation", 200, kPunctuated, "", 0, kPunctuated},
        {"changed character", 200,
         "今日は晴れですが、明日は雪が降るそうなので、傘を持って出かけましょうね。", "", 0, kText},
        {"refusal phrase", 200, "どのようなテキストを補完すればよいですか？", "", 0, kText},
        {"line break inside", 200,
         "今日は晴れですが、\n明日は雨が降るそうなので、傘を持って出かけましょうね。", "", 0,
         kText},
        {"wrapped in line breaks", 200, "\n\n" + kPunctuated + "\n", "", 0, kPunctuated},
        {"HTTP 500", 500, kPunctuated, "", 0, kText},
        {"garbage body", 200, "", "<html>oops", 0, kText},
        {"no answer in time", 200, kPunctuated, "", 900, kText},
    };
    for (const auto& c : cases) {
        // A fresh endpoint per case, so settings and recorded requests do not carry over.
        ChatEndpoint endpoint;
        endpoint.chatStatus = c.status;
        endpoint.chatContent = c.content;
        endpoint.rawChatBody = c.raw;
        endpoint.chatDelay = std::chrono::milliseconds(c.delayMs);
        LocalLanguageModel model(configFor(endpoint));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(completePunctuationWithLanguageModel(kText, &model), c.result) << c.what;
        // The 900 ms delay alone would exceed 850 ms, so this bound holds only when the 0.5 s
        // answer timeout cuts the wait short.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(850))
            << c.what;
        EXPECT_EQ(endpoint.requests().size(), 1u) << c.what;
    }
}

// complete sends the configured model name with two messages, the instructions as system and the
// text as user, and returns the content.
TEST(LocalLanguageModelTest, OneChatCompletionWithInstructionsAsSystemAndTextAsUser) {
    ChatEndpoint endpoint;
    endpoint.chatContent = kPunctuated;
    LocalLanguageModel model(configFor(endpoint, "my-model"));
    ASSERT_TRUE(model.isAvailable());
    ASSERT_EQ(model.complete("指示", kText), kPunctuated);
    const auto requests = endpoint.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto body = nlohmann::json::parse(requests[0]);
    EXPECT_EQ(body["model"], "my-model");
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][0]["content"], "指示");
    EXPECT_EQ(body["messages"][1]["role"], "user");
    EXPECT_EQ(body["messages"][1]["content"], kText);
}

// With an empty model name, the first id in the list, listed-model, goes into the request.
TEST(LocalLanguageModelTest, WithoutAConfiguredModelTheFirstListedOneIsUsed) {
    ChatEndpoint endpoint;
    endpoint.chatContent = kPunctuated;
    LocalLanguageModel model(configFor(endpoint, ""));
    EXPECT_EQ(completePunctuationWithLanguageModel(kText, &model), kPunctuated);
    ASSERT_EQ(endpoint.requests().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(endpoint.requests()[0])["model"], "listed-model");
}

// A failing model list makes the client unavailable, and the punctuation path then returns the
// input without sending any chat request. An empty list makes it unavailable only when no model is
// configured. A default config is unavailable, and its complete returns nullopt. An address with
// nothing listening is also unavailable.
TEST(LocalLanguageModelTest, AvailabilityNeedsAConfigurationAndAnAnsweringModelList) {
    {
        ChatEndpoint endpoint;
        endpoint.modelsStatus = 500;
        endpoint.chatContent = kPunctuated;
        LocalLanguageModel model(configFor(endpoint));
        EXPECT_FALSE(model.isAvailable());
        EXPECT_EQ(completePunctuationWithLanguageModel(kText, &model), kText);
        EXPECT_TRUE(endpoint.requests().empty());
    }
    {
        ChatEndpoint endpoint;
        endpoint.modelsBody = R"({"data":[]})";  // nothing to talk to without a configured model
        EXPECT_FALSE(LocalLanguageModel(configFor(endpoint, "")).isAvailable());
        EXPECT_TRUE(LocalLanguageModel(configFor(endpoint, "m1")).isAvailable());
    }
    LocalLanguageModel unconfigured(LocalLanguageModelConfig{});
    EXPECT_FALSE(unconfigured.isAvailable());
    EXPECT_EQ(unconfigured.complete("x", "y"), std::nullopt);
    // Nobody listening on the address.
    LocalLanguageModelConfig closed;
    closed.endpoint = "http://127.0.0.1:9";
    closed.probeTimeoutSeconds = 0.5;
    EXPECT_FALSE(LocalLanguageModel(closed).isAvailable());
}

// Each row gives an endpoint, the answer and probe timeouts, and a phrase that must appear in the
// description; an empty phrase marks a valid row. Endpoints need an http or https scheme in either
// letter case and a host with no trailing space. A bare "localhost" gets its own message. The
// answer timeout must be finite and above zero, and the probe timeout above zero. The probe
// timeout is checked even with no endpoint configured.
TEST(LocalLanguageModelTest, ConfigurationsThatCannotWorkAreRefusedWithTheReason) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* endpoint;
        double answer, probe;
        const char* words;  // in the description; empty: valid
    } cases[] = {
        {"", 30, 5, ""},  // not configured: simply unavailable
        {"http://127.0.0.1:8080", 30, 5, ""},
        {"https://llm.example/", 0.5, 0.5, ""},
        {"HTTP://LOCALHOST:11434", 30, 5, ""},
        {"127.0.0.1:8080", 30, 5, "http:// または https://"},
        {"localhost", 30, 5, "\"localhost\""},
        {"file:///tmp/llm", 30, 5, "エンドポイント"},
        {"ftp://127.0.0.1", 30, 5, "エンドポイント"},
        {"http://", 30, 5, "エンドポイント"},
        {"http:///v1", 30, 5, "エンドポイント"},
        {"http://127.0.0.1:8080 ", 30, 5, "エンドポイント"},
        {"http://127.0.0.1:8080", 0, 5, "応答の待ち時間"},
        {"http://127.0.0.1:8080", -1, 5, "応答の待ち時間"},
        {"http://127.0.0.1:8080", nan, 5, "応答の待ち時間"},
        {"http://127.0.0.1:8080", inf, 5, "応答の待ち時間"},
        {"http://127.0.0.1:8080", 30, 0, "接続確認の待ち時間"},
        {"", 30, -0.1, "接続確認の待ち時間"},
    };
    for (const auto& c : cases) {
        LocalLanguageModelConfig config;
        config.endpoint = c.endpoint;
        config.answerTimeoutSeconds = c.answer;
        config.probeTimeoutSeconds = c.probe;
        const std::string what = std::string(c.endpoint) + " " + std::to_string(c.answer) + " " +
                                 std::to_string(c.probe);
        // An empty phrase means the row must be accepted by both validate and the constructor.
        if (!*c.words) {
            EXPECT_NO_THROW(config.validate()) << what;
            EXPECT_NO_THROW(LocalLanguageModel{config}) << what;
            continue;
        }
        try {
            config.validate();
            ADD_FAILURE() << "accepted " << what;
        } catch (const VorentaError& e) {
            // Refusals come from the LanguageModel domain.
            EXPECT_EQ(e.domain(), "LanguageModel") << what;
            EXPECT_NE(e.description().find(c.words), std::string::npos) << e.description();
        }
        // The client refuses it too rather than failing quietly on every turn.
        EXPECT_THROW(LocalLanguageModel{config}, VorentaError) << what;
    }
}

}  // namespace
}  // namespace vorenta
