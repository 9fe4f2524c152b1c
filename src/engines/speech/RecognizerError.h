/*
 * Wraps the speech adapter's two failure kinds in a VorentaError under the domain
 * "RecognizerError", keeping the kind for callers that branch on it.
 */
#pragma once
#include "platform/Error.h"

namespace vorenta {

// Errors of the system recogniser adapter.
class RecognizerError : public VorentaError {
public:
    enum class Kind { assetUnavailable, exportFailed };

    // assetUnavailable gives code 1 and any other kind code 2, each with its own fixed Japanese
    // message.
    explicit RecognizerError(Kind kind)
        : VorentaError("RecognizerError", kind == Kind::assetUnavailable ? 1 : 2,
                       kind == Kind::assetUnavailable ? "音声認識アセットを利用できません"
                                                      : "音声ファイルの書き出しに失敗しました"),
          kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace vorenta
