/*
 * Talks to the configured chat endpoint over HTTP with JSON bodies. isAvailable probes the model
 * list and, when no model is configured, remembers the first listed id, which complete then sends.
 * Without a successful probe, complete simply leaves the model field out. Every exception inside
 * either call becomes false or no answer.
 */
#include "engines/llm/LocalLanguageModel.h"

#include <nlohmann/json.hpp>

#include "platform/HttpClient.h"

namespace vorenta {

LocalLanguageModel::LocalLanguageModel(LocalLanguageModelConfig config)
    : config_(std::move(config)) {
    config_.validate();
    while (!config_.endpoint.empty() && config_.endpoint.back() == '/') config_.endpoint.pop_back();
}

std::string LocalLanguageModel::url(const std::string& path) const {
    return config_.endpoint + path;
}

bool LocalLanguageModel::isAvailable() {
    if (config_.endpoint.empty()) return false;
    try {
        HttpRequest request;
        request.url = url("/v1/models");
        request.timeoutSeconds = config_.probeTimeoutSeconds;
        const HttpResponse response = HttpClient::send(request);
        // A response without an HTTP status counts as unavailable, just like a non-2xx one.
        if (!response.hasHttpStatus() || !response.isSuccess()) return false;
        // With a configured model the listing is not parsed, so whether that model is listed is
        // not checked.
        if (!config_.model.empty()) return true;
        // Without a configured model, use the first one the server lists.
        const nlohmann::json list = nlohmann::json::parse(response.body);
        const auto& data = list.at("data");
        if (!data.is_array() || data.empty()) return false;
        // at() throws on a missing key and get<std::string>() on a non-string id; the catch below
        // turns both into false.
        listedModel_ = data.at(0).at("id").get<std::string>();
        return !listedModel_.empty();
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::string> LocalLanguageModel::complete(const std::string& instructions,
                                                        const std::string& text) {
    if (config_.endpoint.empty()) return std::nullopt;
    try {
        nlohmann::json body = {
            {"messages",
             {{{"role", "system"}, {"content", instructions}},
              {{"role", "user"}, {"content", text}}}},
            {"stream", false},
        };
        // Both candidates are members of this object, so the reference stays valid for the whole
        // call.
        const std::string& model = config_.model.empty() ? listedModel_ : config_.model;
        // Without any model name the field is omitted and the server chooses.
        if (!model.empty()) body["model"] = model;
        HttpRequest request;
        request.method = "POST";
        request.url = url("/v1/chat/completions");
        request.headers = {{"Content-Type", "application/json"}};
        request.body = body.dump();
        request.timeoutSeconds = config_.answerTimeoutSeconds;
        const HttpResponse response = HttpClient::send(request);
        if (!response.hasHttpStatus() || !response.isSuccess()) return std::nullopt;
        const nlohmann::json reply = nlohmann::json::parse(response.body);
        const auto& content = reply.at("choices").at(0).at("message").at("content");
        if (!content.is_string()) return std::nullopt;
        return content.get<std::string>();
    } catch (const std::exception&) {
        return std::nullopt;  // time-out, refused connection, malformed JSON: no answer
    }
}

}  // namespace vorenta
