#include "engines/llm/LocalLanguageModelConfig.h"

#include <cmath>
#include <sstream>

#include "platform/Error.h"
#include "platform/HttpClient.h"

namespace vorenta {

namespace {

std::string secondsText(double seconds) {
    std::ostringstream s;
    s << seconds;
    return s.str();
}

void checkTimeout(double seconds, const char* what, int code) {
    // NaN fails the comparison too.
    if (seconds > 0 && std::isfinite(seconds)) return;
    throw VorentaError("LanguageModel", code,
                       std::string("言語モデルの") + what + "の待ち時間 (" + secondsText(seconds) +
                           " 秒) は 0 秒より長い時間にしてください。");
}

}  // namespace

void LocalLanguageModelConfig::validate() const {
    // Anything else (a bare "127.0.0.1:8080", a file:// address) would be guessed at or refused
    // by the transport much later, as a silent "no answer" on every turn.
    if (!endpoint.empty() && !HttpClient::isWebAddress(endpoint))
        throw VorentaError("LanguageModel", 1,
                           "言語モデルのエンドポイント \"" + endpoint +
                               "\" を使えません。http:// または https:// "
                               "で始まるアドレスを指定してください。");
    checkTimeout(answerTimeoutSeconds, "応答", 2);
    checkTimeout(probeTimeoutSeconds, "接続確認", 3);
}

}  // namespace vorenta
