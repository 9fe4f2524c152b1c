#pragma once
// What the local language model client needs to know: the chat endpoint, the model and how long
// to wait. A plain value; the caller fills it (the engine never reads the environment).
#include <string>

namespace vorenta {

struct LocalLanguageModelConfig {
    std::string endpoint;              // "http://127.0.0.1:8080"; empty = not configured
    std::string model;                 // empty = the first model the endpoint lists
    double answerTimeoutSeconds = 30;  // one chat completion, seconds
    double probeTimeoutSeconds = 5;    // the model list, seconds

    // Throws VorentaError("LanguageModel", …) with a Japanese description when a value cannot
    // work: an endpoint that is not an http:// or https:// address with a host (an empty one is
    // allowed: the model is then simply unavailable), or a time-out that is not a positive,
    // finite number of seconds.
    void validate() const;
};

}  // namespace vorenta
