/*
 * Implements the scripted model. `feed` appends tokens to `fed_` and records each decoding pass's
 * forced prefix and the tokens sampled after it. It returns one zero row per requested last
 * position, which `startRow` or `decodeRow` may fill. `beginWindow` clears this per-window state,
 * while `resetTokens` clears only `fed_`, so the next multi-token feed counts as a new pass.
 */
#include "ScriptedWindowModel.h"

namespace vorenta::whisper::test {

WhisperVocabulary scriptedVocabulary() {
    std::vector<std::string> base;
    for (int b = 0; b < 256; ++b) base.push_back(std::string(1, static_cast<char>(b)));
    base.push_back(" he");
    base.push_back("llo");
    base.push_back(" world");
    while (base.size() < 50257) base.push_back(" w" + std::to_string(base.size()));
    return WhisperVocabulary(51865, base);
}

ScriptedWindowModel::ScriptedWindowModel() : vocab_(scriptedVocabulary()) {}

void ScriptedWindowModel::beginWindow(int64_t seekFrame) {
    seek_ = seekFrame;
    windows.push_back(seekFrame);
    passesInWindow = 0;
    fed_.clear();
}

void ScriptedWindowModel::resetTokens() {
    fed_.clear();
}

std::vector<float> ScriptedWindowModel::feed(const std::vector<TokenId>& tokens, int returnLast) {
    // Only a multi-token feed onto an empty context counts as a pass. A lone token sets
    // `prefixLength_` to 1 below and is not recorded.
    if (fed_.empty() && tokens.size() > 1) {  // a decoding pass starts with its prefix
        prefixes.push_back(tokens);
        sampled.emplace_back();
        prefixLength_ = tokens.size();
        ++passesInWindow;
    } else if (!fed_.empty() && prefixLength_ > 1) {
        sampled.back().insert(sampled.back().end(), tokens.begin(), tokens.end());
    }
    if (fed_.empty() && tokens.size() == 1) prefixLength_ = 1;
    fed_.insert(fed_.end(), tokens.begin(), tokens.end());
    const size_t vocab = static_cast<size_t>(vocab_.size());
    std::vector<float> out;
    for (size_t p = fed_.size() - static_cast<size_t>(returnLast); p < fed_.size(); ++p) {
        std::vector<float> row(vocab, 0.0f);
        // Rows inside the prefix stay zero, except the start-of-transcript row that `startRow`
        // fills.
        if (p + 1 < prefixLength_) {
            if (fed_[p] == vocab_.startOfTranscript() && startRow) startRow(seek_, row);
        } else if (prefixLength_ == 1 && p == 0) {
            if (startRow) startRow(seek_, row);  // language detection reads this row
        } else if (decodeRow) {
            // Position p chooses the token after p+1-prefixLength sampled ones. With a 3-token
            // prefix, p=2 gives step 0.
            decodeRow({seek_, passesInWindow - 1, static_cast<int>(p + 1 - prefixLength_)}, row);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

std::function<void(const ScriptedWindowModel::Step&, std::vector<float>&)> emit(
    std::vector<TokenId> tokens, float peak) {
    return [tokens = std::move(tokens), peak](const ScriptedWindowModel::Step& s,
                                              std::vector<float>& row) {
        const TokenId eot = 50257;
        // Once the script runs out, every later step raises id 50257.
        const TokenId t =
            s.step < static_cast<int>(tokens.size()) ? tokens[static_cast<size_t>(s.step)] : eot;
        row[static_cast<size_t>(t)] = peak;
    };
}

}  // namespace vorenta::whisper::test
