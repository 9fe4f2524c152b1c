// The real collaborators of the run: the FFmpeg audio layer, the engines and the text pipeline.
#include <memory>
#include <optional>

#include "audio/AudioExporter.h"
#include "audio/AudioFileReader.h"
#include "audio/TempAudioStore.h"
#include "core/EngineConfiguration.h"
#include "core/RunServices.h"
#include "dictionary/CustomDictionaryStore.h"
#include "dictionary/DictionaryReplacement.h"
#include "engines/diarization/NeuralDiarizationService.h"
#include "engines/llm/LocalLanguageModel.h"
#include "engines/models/ModelFolders.h"
#include "engines/models/ModelInstall.h"
#include "engines/models/TranscriberAvailability.h"
#include "engines/speech/AppleSpeechTranscriptionService.h"
#include "engines/whisper/WhisperTranscriptionService.h"
#include "platform/Error.h"

namespace vorenta {

namespace {

class FFmpegRunAudio final : public RunAudio {
public:
    std::filesystem::path prepareAudio(const std::filesystem::path& source, bool reduceNoise,
                                       const MediaProgress& progress) override {
        return AudioExporter::prepareAudio(source, reduceNoise, progress);
    }
    double durationSeconds(const std::filesystem::path& file) override {
        return mediaDurationSeconds(file);
    }
    ChunkExport exportChunk(const std::filesystem::path& source, const MediaTimeRange& range,
                            int index) override {
        return {AudioExporter::exportChunk(source, range, index), kExportStatusCompleted};
    }
    std::vector<float> decodeMonoPCM(const std::filesystem::path& file, const MediaTimeRange& range,
                                     int sampleRate) override {
        return AudioExporter::decodeMonoPCM(file, range, sampleRate);
    }
    std::optional<std::filesystem::path> playbackFile() override {
        return TempAudioStore::shared().url();
    }
};

class DefaultEngineFactory final : public EngineFactory {
public:
    std::unique_ptr<TranscriptionService> makeTranscriber(
        const TranscriptionSettings& settings) override {
        const std::string name = models::whisperModelName(settings.whisperModel);
        if (TranscriptionSettings::transcriberTypeFor(settings.whisperModel) ==
            TranscriberType::whisper) {
            if (!models::isWhisperModelPresent(name))
                models::downloadWhisperModel(name, modelSourceConfigFromEnvironment());
            return whisper::WhisperTranscriptionService::create(models::whisperModelFolder(name));
        }
        // The system recogniser detects languages with the Whisper engine when its model is
        // installed, and hands that same engine the turns of languages it has no model for;
        // without it the requested language's recogniser is used.
        std::shared_ptr<whisper::WhisperTranscriptionService> w;
        if (models::isWhisperModelPresent(name)) {
            try {
                w = whisper::WhisperTranscriptionService::create(models::whisperModelFolder(name));
            } catch (const std::exception&) {
            }
        }
        LanguageDetector detector;
        if (w)
            detector = [w](const std::vector<float>& samples) {
                return w->detectLanguage(samples).value_or("");
            };
        return std::make_unique<AppleSpeechTranscriptionService>(
            speechRecognizerConfigFromEnvironment(), std::move(detector), w);
    }
    std::unique_ptr<DiarizationService> makeDiarizer(
        const TranscriptionSettings& settings) override {
        return makeNeuralDiarizationService(settings.diarizationMethod);
    }
    std::optional<std::string> transcriberUnavailable(
        const TranscriptionSettings& settings) override {
        // What the run will use is configured here, before any audio work, so that a bad value
        // (also of an engine needed only later in the run) fails the run at once. An engine the
        // run does not use is not checked: a stale language-model address does not stop a run
        // without AI punctuation.
        models::ModelSourceConfig source;
        SpeechRecognizerConfig speech;
        try {
            source = modelSourceConfigFromEnvironment();
            if (TranscriptionSettings::transcriberTypeFor(settings.whisperModel) !=
                TranscriberType::whisper)
                speech = speechRecognizerConfigFromEnvironment();
            if (settings.aiPunctuationCompletion) languageModelConfigFromEnvironment();
        } catch (const std::exception& e) {
            return describeError(e);
        }
        const models::TranscriberAvailability a =
            models::transcriberAvailability(settings, source, speech);
        if (a.available) return std::nullopt;
        return a.message;
    }
};

class DefaultTextPipeline final : public TextPipeline {
public:
    void reloadDictionary() override {
        auto& store = CustomDictionaryStore::shared();
        store.load();
        index_ = store.index();
        // Called before every run: the next run reads the language model's configuration anew.
        model_.reset();
    }
    ChunkTextResult processTurn(const std::vector<TranscribeSegment>& segments, double chunkOffset,
                                double spanStart, double spanEnd,
                                const ChunkTextOptions& options) override {
        auto index = index_;
        TextTransform dictionary;
        if (index)
            dictionary = [index](const std::string& t) { return applyCustomDictionary(t, *index); };
        LanguageModel* model = nullptr;
        if (options.aiPunctuationCompletion) {
            if (!model_) model_.emplace(languageModelConfigFromEnvironment());
            model = &*model_;
        }
        return processChunkText(segments, chunkOffset, spanStart, spanEnd, options, model,
                                dictionary);
    }

private:
    std::shared_ptr<const DictionaryIndex> index_;
    // Made on the first turn that asks for it, from the configuration of that moment.
    std::optional<LocalLanguageModel> model_;
};

}  // namespace

RunServices makeRunServices() {
    return {std::make_shared<FFmpegRunAudio>(), std::make_shared<DefaultEngineFactory>(),
            std::make_shared<DefaultTextPipeline>()};
}

}  // namespace vorenta
