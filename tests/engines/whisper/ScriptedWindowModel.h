#pragma once
// A WindowModel whose logits a test writes: the decoding rules run over it exactly as over the
// network. Rows start at 0 for every token; the test raises the tokens it wants.
#include <functional>
#include <string>
#include <vector>

#include "engines/whisper/WhisperDecoding.h"

namespace vorenta::whisper::test {

// A multilingual vocabulary (51865 tokens) whose tokens 0-255 are single bytes and 256-258 are
// " he", "llo", " world"; the rest are " w<n>".
WhisperVocabulary scriptedVocabulary();

class ScriptedWindowModel : public WindowModel {
public:
    struct Step {
        int64_t seek;  // window start, mel frames
        int pass;      // 0 for the first decoding pass of the window, 1 for the first fallback…
        int step;      // tokens sampled so far in this pass
    };
    // Fills the row that chooses the token after `step` sampled tokens.
    std::function<void(const Step&, std::vector<float>& row)> decodeRow;
    // Fills the row read at the start-of-transcript position (no-speech and language logits).
    std::function<void(int64_t seek, std::vector<float>& row)> startRow;

    // When set, answers alignment() with weights the test constructs.
    std::function<AlignmentWeights(int64_t first, int64_t count)> alignmentRows;

    ScriptedWindowModel();
    const WhisperVocabulary& vocabulary() const override { return vocab_; }
    int textContext() const override { return 448; }
    int64_t windowFrames() const override { return 3000; }
    void beginWindow(int64_t seekFrame) override;
    void resetTokens() override;
    std::vector<float> feed(const std::vector<TokenId>& tokens, int returnLast) override;
    AlignmentWeights alignment(int64_t first, int64_t count) override {
        return alignmentRows ? alignmentRows(first, count) : AlignmentWeights{};
    }

    std::vector<int64_t> windows;                // seeks of beginWindow, in order
    std::vector<std::vector<TokenId>> prefixes;  // the forced prefix of every pass
    std::vector<std::vector<TokenId>> sampled;   // the tokens fed after it, per pass
    int passesInWindow = 0;                      // decoding passes of the current window

private:
    WhisperVocabulary vocab_;
    std::vector<TokenId> fed_;
    int64_t seek_ = 0;
    size_t prefixLength_ = 0;
};

// A decodeRow that emits `tokens` (then the end of text) with logit `peak` over a row of zeros.
std::function<void(const ScriptedWindowModel::Step&, std::vector<float>&)> emit(
    std::vector<TokenId> tokens, float peak = 30.0f);

}  // namespace vorenta::whisper::test
