#pragma once
// A Whisper model file in the ggml format, mapped read-only: the hyper-parameters, the mel
// filter bank, the vocabulary's byte strings and every tensor, viewed in place (the weights are
// never copied as a whole; see GgmlTensor). Little-endian layout: magic 0x67676d6c, eleven
// int32 hyper-parameters, the filters (int32 n_mel, int32 n_fft, n_mel × n_fft float32), the
// vocabulary (int32 count, then int32 length + bytes per token), then tensors to the end of file
// (int32 n_dims, int32 name length, int32 type, n_dims × int32 extents, name, data).
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engines/whisper/GgmlTensor.h"

namespace vorenta::whisper {

struct WhisperHyperParameters {
    int32_t nVocab = 0;
    int32_t nAudioCtx = 0;
    int32_t nAudioState = 0;
    int32_t nAudioHead = 0;
    int32_t nAudioLayer = 0;
    int32_t nTextCtx = 0;
    int32_t nTextState = 0;
    int32_t nTextHead = 0;
    int32_t nTextLayer = 0;
    int32_t nMels = 0;
    int32_t ftype = 0;
};

class GgmlModelFile {
public:
    // Maps and parses `file`. Throws WhisperError (cannotOpen, notGgml, truncated,
    // unknownTensorType) with a Japanese description. A file with no tensors is valid here (the
    // network checks for the tensors it needs).
    static std::unique_ptr<GgmlModelFile> open(const std::filesystem::path& file);
    ~GgmlModelFile();
    GgmlModelFile(const GgmlModelFile&) = delete;
    GgmlModelFile& operator=(const GgmlModelFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    size_t fileSize() const { return size_; }
    const WhisperHyperParameters& hyper() const { return hyper_; }
    int melCount() const { return melCount_; }
    int melFftBins() const { return melFftBins_; }
    const std::vector<float>& melFilters() const { return melFilters_; }  // melCount × bins
    // Byte strings of the base vocabulary, by token id (special tokens are not stored).
    const std::vector<std::string>& vocabulary() const { return vocabulary_; }
    const std::map<std::string, GgmlTensor>& tensors() const { return tensors_; }

    // The tensor `name`, or nullptr.
    const GgmlTensor* find(const std::string& name) const;
    // The tensor `name` with exactly these extents (ne[0] first; missing trailing extents are
    // 1). Throws WhisperError missingTensor / misshapedTensor.
    const GgmlTensor& require(const std::string& name, std::vector<int64_t> extents) const;

private:
    GgmlModelFile() = default;
    std::filesystem::path path_;
    const uint8_t* base_ = nullptr;
    size_t size_ = 0;
    WhisperHyperParameters hyper_;
    int melCount_ = 0;
    int melFftBins_ = 0;
    std::vector<float> melFilters_;
    std::vector<std::string> vocabulary_;
    std::map<std::string, GgmlTensor> tensors_;
};

}  // namespace vorenta::whisper
