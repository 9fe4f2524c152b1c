/*
 * Runs one whole transcription: prepares the audio, transcribes it chunk by chunk, joins the
 * chunks' rows and optionally re-evaluates the speakers. Run holds the per-run state. run() drives
 * the chunks in order; transcribeChunk exports a chunk, diarizes it, links its speakers and
 * recognises its turns through transcribeTurns; appendRows turns each recognition into rows.
 * Within a chunk, the diarizer and transcriber share EngineSlots and each is released before the
 * other is prepared. Cancellation seen between chunks or turns ends the run with the rows finished
 * so far; any other exception ends it as failed with no rows.
 */
#include "core/TranscriptionRun.h"

#include <chrono>
#include <thread>

#include "core/ChunkLayout.h"
#include "core/SpeakerLinking.h"
#include "core/SpeakerReevaluation.h"
#include "core/SpeakerTurns.h"
#include "platform/Error.h"
#include "platform/HeldFile.h"

namespace vorenta {

namespace {

constexpr int kRecognitionSampleRate = 16000;

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);  // a leftover temporary file is harmless
}

class Run {
public:
    // cohort_ binds to noCohort_ when the request carries no cohort; noCohort_ is declared first,
    // so the reference always names a vector that lives as long as the Run.
    Run(const RunRequest& request, EngineSlots& engines, const RunServices& services,
        RunReporter& reporter, const std::atomic<bool>& cancel)
        : req_(request),
          settings_(request.settings),
          engines_(engines),
          audio_(*services.audio),
          factory_(*services.engines),
          text_(*services.text),
          reporter_(reporter),
          cancel_(cancel),
          vote_(request.settings),
          cohort_(request.cohort ? *request.cohort : noCohort_) {}

    RunResult run();

private:
    void transcribeChunk(size_t i, const ChunkSpan& chunk, size_t chunkCount);
    void transcribeTurns(size_t i, const ChunkSpan& chunk, size_t chunkCount,
                         const std::vector<MergedChunk>& turns, ChunkSpeakerLinker& linker,
                         std::vector<SpeakerSegment>& chunkRows);
    void appendRows(const MergedChunk& turn, const SpeakerName& name, double chunkStart,
                    const TranscriptionResult& result, const std::string& inEffect,
                    std::vector<SpeakerSegment>& chunkRows);
    void updateProgress(double processed);
    bool cancelled() const { return cancel_.load(); }

    const RunRequest& req_;
    const TranscriptionSettings& settings_;
    EngineSlots& engines_;
    RunAudio& audio_;
    EngineFactory& factory_;
    TextPipeline& text_;
    RunReporter& reporter_;
    const std::atomic<bool>& cancel_;
    LanguageVote vote_;
    const std::vector<Embedding> noCohort_;
    const std::vector<Embedding>& cohort_;

    std::filesystem::path prepared_;
    // The working copy stays open for the whole run: others may move it once it is published.
    HeldFile held_;
    double totalDuration_ = 0;
    double processed_ = 0;  // the furthest point of the file done so far, in seconds
    double chunkLength_ = 0;
    // Set while an exported chunk file exists, so the error paths in run() can delete it.
    std::optional<std::filesystem::path> chunkFile_;
    std::vector<SpeakerSegment> allRows_;
    std::optional<OverlapJoiner> joiner_;
    // Set by the first progress update with non-zero progress, so the time spent preparing audio
    // is not counted in the estimate.
    std::optional<std::chrono::steady_clock::time_point> progressStart_;
    // The last estimate received, reused while later estimates give none.
    std::optional<double> remaining_;
};

std::string chunkCounter(size_t i, size_t n) {
    return std::to_string(i + 1) + "/" + std::to_string(n);
}

RunResult Run::run() {
    try {
        // A run that cannot recognise anything fails now, not after an hour of audio work.
        if (auto why = factory_.transcriberUnavailable(settings_))
            throw VorentaError("Recognizer", -2, *why);
        reporter_.progressText("音声準備中...");
        reporter_.progress(0.0, std::nullopt);
        // Preparation reports its own fraction, mapped into the run's bar, and receives the cancel
        // flag to stop early.
        const MediaProgress preparation{
            [this](double f) { reporter_.progress(runFractionForPreparation(f), std::nullopt); },
            &cancel_};
        prepared_ = audio_.prepareAudio(req_.source, settings_.reduceNoise, preparation);
        // Every later step reads held_.path(), not prepared_.
        held_ = HeldFile(prepared_);
        reporter_.convertedAudio(prepared_);
        reporter_.progressText("音声長さ取得中...");
        totalDuration_ = audio_.durationSeconds(held_.path());
        reporter_.audioDuration(totalDuration_);
        reporter_.progress(runFractionForTranscription(0.0), std::nullopt);

        chunkLength_ = chunkLengthSeconds(settings_.chunkDurationMinutes);
        const auto chunks = chunkLayout(totalDuration_, chunkLength_);
        // Created only now, because it needs the chunk count.
        joiner_.emplace(chunkLength_, chunks.size());
        for (size_t i = 0; i < chunks.size(); ++i) {
            // Cancellation is checked both before and after each chunk.
            if (cancelled()) break;
            transcribeChunk(i, chunks[i], chunks.size());
            if (cancelled()) break;
        }

        sortByStart(allRows_);
        std::vector<SpeakerSegment> rows = mergeBlankRows(std::move(allRows_));

        // A run cancelled before this point skips re-evaluation.
        if (settings_.devideTranscription && settings_.enhancedDiarization && !rows.empty() &&
            !cancelled()) {
            reporter_.progressText("話者を再評価中...");
            // Gives the front end a moment to show the text before the long step starts.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            engines_.prepareDiarizer(factory_, settings_);
            reassignSpeakers(rows, held_.path(),
                             {settings_.priorKnownSpeaker, req_.knownProfiles, cohort_, cancel_},
                             audio_, *engines_.diarizer);
            // Skipped when reassignSpeakers throws; the catch blocks then release the diarizer.
            engines_.releaseDiarizer();
        }
        // A cancel set during re-evaluation still returns the rows, marked cancelled.
        return {cancelled() ? RunResult::Status::cancelled : RunResult::Status::completed,
                std::move(rows),
                {}};
    } catch (const OperationCancelled&) {
        // Stopped inside a long step (the preparation): whatever was finished is kept.
        if (chunkFile_) removeQuietly(*chunkFile_);
        engines_.releaseDiarizer();
        engines_.releaseTranscriber();
        // Only rows already joined into allRows_ are returned; rows of a chunk in progress were
        // local to transcribeChunk.
        sortByStart(allRows_);
        return {RunResult::Status::cancelled, mergeBlankRows(std::move(allRows_)), {}};
    } catch (const std::exception& e) {
        if (chunkFile_) removeQuietly(*chunkFile_);
        // Whatever was constructed when the failure struck is released with the run.
        engines_.releaseDiarizer();
        engines_.releaseTranscriber();
        // A failed run returns no rows, even those already done.
        return {RunResult::Status::failed, {}, describeError(e)};
    }
}

void Run::transcribeChunk(size_t i, const ChunkSpan& chunk, size_t n) {
    reporter_.progressText("音声分割中... (チャンク" + chunkCounter(i, n) + ")");
    const auto exported = audio_.exportChunk(
        held_.path(), MediaTimeRange::fromSeconds(chunk.start, chunk.end - chunk.start),
        static_cast<int>(i));
    // Any export status other than completed ends the whole run through run()'s catch.
    if (exported.status != kExportStatusCompleted)
        throw VorentaError("ExportError", -2,
                           "チャンク" + std::to_string(i + 1) +
                               "のエクスポート失敗: " + std::to_string(exported.status));
    chunkFile_ = exported.file;

    reporter_.progressText("話者分離中... (チャンク" + chunkCounter(i, n) + ")");
    // The recogniser of this chunk is decided now, but constructed only once the diarization
    // engine is gone: the two engines are never resident together. An engine left in the slot
    // from elsewhere is released here for the same reason.
    const bool whisper = isPlaceholder(*engines_.transcriber)
                             ? TranscriptionSettings::transcriberTypeFor(settings_.whisperModel) ==
                                   TranscriberType::whisper
                             : engines_.transcriber->usesWhisperEngine();
    engines_.releaseTranscriber();
    engines_.prepareDiarizer(factory_, settings_);
    std::vector<DiarizedTurn> diarized;
    try {
        // Runs on the exported chunk file, so turn times are in chunk time.
        diarized = engines_.diarizer->diarize(*chunkFile_);
    } catch (const std::exception&) {
        diarized.clear();  // a chunk the engine cannot diarize simply gives no rows
    }
    engines_.releaseDiarizer();

    // The merge gap depends on the recogniser chosen above.
    const auto turns = mergeDiarizedTurns(
        diarized, whisper ? kWhisperMergeGapSeconds : kOtherMergeGapSeconds, &cancel_);
    // The linker sees allRows_ before this chunk's rows are joined, so only speakers of earlier
    // chunks and registered ones are candidates at first.
    ChunkSpeakerLinker linker(req_.knownProfiles, allRows_, cohort_);
    if (settings_.priorKnownSpeaker) linker.linkByLabel(turns);

    engines_.prepareTranscriber(factory_, settings_);
    std::vector<SpeakerSegment> chunkRows;
    try {
        transcribeTurns(i, chunk, n, turns, linker, chunkRows);
    } catch (...) {
        engines_.releaseTranscriber();
        throw;
    }
    engines_.releaseTranscriber();

    // Rows of the turns recognised so far are kept also when the run was cancelled mid-chunk.
    sortByStart(chunkRows);
    joiner_->join(i, chunk.start, chunkRows, allRows_);
    // The chunk file is deleted here only after a finished chunk; on errors run() deletes it.
    removeQuietly(*chunkFile_);
    chunkFile_.reset();
}

void Run::transcribeTurns(size_t i, const ChunkSpan& chunk, size_t n,
                          const std::vector<MergedChunk>& turns, ChunkSpeakerLinker& linker,
                          std::vector<SpeakerSegment>& chunkRows) {
    const size_t count = turns.size();
    const double chunkLength = chunk.end - chunk.start;
    // k advances only at the end of an iteration, so a restart can set it back to 0.
    for (size_t k = 0; k < count && !cancelled();) {
        const MergedChunk& turn = turns[k];
        // Resolved again on a restart: with linkByLabel the name is the same each time, but
        // per-turn matching may now match a candidate added on the first pass.
        const SpeakerName name = linker.speakerFor(turn);
        reporter_.progressText(vote_.identifying(i, count)
                                   ? std::string("言語識別中...")
                                   : "文字起こし中... (チャンク" + chunkCounter(i, n) + ", " +
                                         chunkCounter(k, count) + ")");

        const double s = turn.timeRange.startSeconds();
        const double e = turn.timeRange.endSeconds();
        // previousEnd is in chunk time: the end of this chunk's last row, else of the run's last
        // row, shifted by the chunk start.
        std::optional<double> previousEnd;
        if (!chunkRows.empty())
            previousEnd = chunkRows.back().endTime - chunk.start;
        else if (!allRows_.empty())
            previousEnd = allRows_.back().endTime - chunk.start;
        // The last turn's tail may reach the end of the chunk.
        const double next = k + 1 < count ? turns[k + 1].timeRange.startSeconds() : chunkLength;
        const MediaTimeRange range =
            widenedTurnRange(s, e, vote_.language() == "ja", previousEnd, next, chunkLength);

        std::vector<float> samples;
        try {
            samples = audio_.decodeMonoPCM(*chunkFile_, range, kRecognitionSampleRate);
        } catch (const std::exception& err) {
            throw VorentaError("AudioDecode", -4,
                               "セグメントの音声デコード失敗: " + describeError(err));
        }
        // The transcriber sees the decoded samples as starting at 0, with the range's duration and
        // timescale.
        TranscriptionResult result = engines_.transcriber->transcribe(
            samples, MediaTimeRange{MediaTime{0, range.duration.timescale}, range.duration},
            vote_.detecting(), vote_.language(), kRecognitionSampleRate);
        // The samples are released before the text processing below.
        samples = {};
        // Result times are relative to the decoded range; adding its start moves them into chunk
        // time. Example: range from 12.4 s, segment 0.3–1.1 becomes 12.7–13.5.
        const double offset = range.startSeconds();
        for (auto& seg : result.segments) {
            seg.startTime += offset;
            seg.endTime += offset;
            for (auto& w : seg.wordTimings) {
                w.start += offset;
                w.end += offset;
            }
        }

        const auto outcome = vote_.record(result.language, i);
        if (outcome.decision == LanguageVote::Decision::fixedRestart) {
            // The first turns were recognised without knowing the language: do them again.
            chunkRows.clear();
            k = 0;
            continue;
        }
        appendRows(turn, name, chunk.start, result, outcome.inEffect, chunkRows);
        // Progress is reported as the turn's end in file time.
        updateProgress(chunk.start + e);
        ++k;
    }
}

void Run::appendRows(const MergedChunk& turn, const SpeakerName& name, double chunkStart,
                     const TranscriptionResult& result, const std::string& inEffect,
                     std::vector<SpeakerSegment>& chunkRows) {
    const std::string detected = result.language.value_or("");
    ChunkTextOptions options;
    options.usesWhisperEngine = engines_.transcriber->usesWhisperEngine();
    // Whisper text is Japanese by the detected or the run's language; other recognisers' text
    // by the language in effect or the last vote.
    options.isJapanese = options.usesWhisperEngine ? (detected == "ja" || vote_.language() == "ja")
                                                   : (inEffect == "ja" || vote_.lastVote() == "ja");
    options.devideTranscription = settings_.devideTranscription;
    options.devideTranscription2 = settings_.devideTranscription2;
    options.devideMinLength = settings_.devideMinLength;
    options.aiPunctuationCompletion = settings_.aiPunctuationCompletion;

    // The turn's span is passed in file time, together with the chunk start.
    const double spanStart = chunkStart + turn.timeRange.startSeconds();
    const double spanEnd = chunkStart + turn.timeRange.endSeconds();
    ChunkTextResult text =
        text_.processTurn(result.segments, chunkStart, spanStart, spanEnd, options);

    // The row language is the one in effect, else the last vote, which is empty before any vote.
    const std::string language = !inEffect.empty() ? inEffect : vote_.lastVote();
    for (auto& piece : text.pieces) {
        SpeakerSegment row = SpeakerSegment::make();
        row.speakerID = name.speakerID;
        row.speakerDisplayName = name.speakerDisplayName;
        row.detectLanguage = language;
        row.startTime = piece.startTime;
        row.endTime = piece.endTime;
        row.text = std::move(piece.text);
        row.rawText = std::move(piece.rawText);
        row.embedding = turn.embedding;
        // Each new row starts at full confidence with the first merged turn's embedding;
        // re-evaluation may change both later.
        row.confidence = 1.0f;
        row.split = text.split;
        row.isSpeakerManuallyEdited = false;
        row.wordTimings = std::move(piece.wordTimings);
        chunkRows.push_back(std::move(row));
    }
}

void Run::updateProgress(double processed) {
    // Chunks overlap, so a later chunk's first turns lie before points already done: the bar
    // never moves back.
    processed_ = std::max(processed_, processed);
    processed = processed_;
    const auto now = std::chrono::steady_clock::now();
    // Example: 300 s done of 1200 s gives a fraction of 0.25; an unknown or zero duration gives 0.
    const double fraction = totalDuration_ > 0 ? std::min(1.0, processed / totalDuration_) : 0.0;
    std::optional<double> elapsed;
    if (fraction > 0) {
        if (!progressStart_) progressStart_ = now;
        elapsed = std::chrono::duration<double>(now - *progressStart_).count();
    }
    const ProgressEstimate p = estimateProgress(processed, totalDuration_, elapsed);
    if (p.secondsRemaining) remaining_ = p.secondsRemaining;
    reporter_.progress(runFractionForTranscription(p.fraction), remaining_);
}

}  // namespace

RunResult runTranscription(const RunRequest& request, EngineSlots& engines,
                           const RunServices& services, RunReporter& reporter,
                           const std::atomic<bool>& cancel) {
    // A Run exists for one call only, so no state carries over between runs.
    Run run(request, engines, services, reporter, cancel);
    return run.run();
}

}  // namespace vorenta
