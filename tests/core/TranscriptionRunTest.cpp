// The whole run through the controller, over real audio files made by ffmpeg, with the real audio
// layer and text pipeline and scripted engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "RunFakes.h"
#include "RunProcess.h"
#include "Sandbox.h"
#include "core/ChunkLayout.h"
#include "core/TranscriptionViewModel.h"
#include "platform/Error.h"

namespace vorenta {
namespace {

using test::said;
using test::turn;

// Stands in for system notifications. active is what the controller sees as the application's
// state, and posted keeps every notification, so a test can check whether a finished run announced
// itself.
class RecordingNotifier final : public CompletionNotifier {
public:
    bool active = false;
    std::vector<UserNotification> posted;
    bool applicationIsActive() const override { return active; }
    void post(const UserNotification& n) override { posted.push_back(n); }
};

// Records the progress text and fraction each time the view model reports that one of them
// changed, reading the values back through the held reference. The view model must therefore
// outlive the observer, and tests remove it before they end.
class RecordingObserver final : public TranscriptionObserver {
public:
    explicit RecordingObserver(const TranscriptionViewModel& vm) : vm_(vm) {}
    std::vector<std::string> texts;
    std::vector<double> fractions;
    void publishedChanged(PublishedProperty p) override {
        if (p == PublishedProperty::progressText) texts.push_back(vm_.progressText());
        if (p == PublishedProperty::transcriptionProgress)
            fractions.push_back(vm_.transcriptionProgress());
    }

private:
    const TranscriptionViewModel& vm_;
};

class TranscriptionRunTest : public ::testing::Test {
public:
    TranscriptionRunTest() {
        settings.chunkDurationMinutes = 1;  // L = 60 s keeps multi-chunk files short
        // With splitting and enhanced diarization off, no re-evaluation runs at the end, so a
        // default run makes one diarizer per chunk.
        settings.devideTranscription = false;
        settings.enhancedDiarization = false;
        settings.transcriptionLanguage = TranscriptionLanguage::english;
        settings.singleLanguageTranscription = true;
        settings.whisperModel = "apple";
    }

    void TearDown() override {
        // maxLive counts the engines alive at the same time, so a value above 1 means a diarizer
        // and a transcriber overlapped. Both checks read the log of whichever factory the test
        // installed last.
        EXPECT_LE(engines->log->maxLive, 1) << "a diarizer and a transcriber were alive together";
        // Zero live engines at the end means the run released every engine it made, whether it
        // finished, failed or was cancelled.
        EXPECT_EQ(engines->log->liveTranscribers + engines->log->liveDiarizers, 0);
    }

    // A mono tone of `seconds` made by ffmpeg.
    std::filesystem::path tone(double seconds) {
        // The length is part of the name, so tones of different lengths in one test get separate
        // files. For example, 92 gives "tone_92.000000.wav".
        const auto file = box.root() / ("tone_" + std::to_string(seconds) + ".wav");
        // lavfi's sine source writes an 8 kHz mono tone. -nostdin keeps ffmpeg off the terminal's
        // input, and -y overwrites a file left by an earlier call.
        const auto r = test::runProcess(
            "ffmpeg -nostdin -v error -y -f lavfi -i "
            "sine=frequency=330:sample_rate=8000:duration=" +
            std::to_string(seconds) + " -ac 1 " + test::shellQuote(file.string()));
        EXPECT_EQ(r.status, 0) << r.err;
        return file;
    }

    TranscriptionViewModel& controller() {
        // Built on first use from the fixture's current members. A test that swaps engines or
        // audio, or changes settings, therefore resets vm first to get a controller that sees the
        // change.
        if (!vm) {
            ViewModelDependencies deps{
                executor, {audio, engines, text},       nullptr, notifier, nullptr,
                settings, box.root() / "no_cohort.json"};
            vm = std::make_unique<TranscriptionViewModel>(std::move(deps), nullptr, nullptr);
        }
        return *vm;
    }

    // Runs the file to its end, draining the controller's queue like an event loop.
    void transcribe(const std::filesystem::path& file) {
        auto& c = controller();
        c.setSelectedURL(file);
        c.transcribeSelectedFile();
        // Nothing else runs the executor's queue, so this loop does it in 5 ms slices until the
        // run stops or 60 s pass.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (c.isRunning() && std::chrono::steady_clock::now() < deadline)
            executor.runFor(std::chrono::milliseconds(5));
        // A run still going after 60 s fails the test here instead of hanging it.
        ASSERT_FALSE(c.isRunning()) << "the run did not end";
        EXPECT_FALSE(c.isProcessing());
    }

    // Returns the texts of the published rows in order, read from vm, so it needs a run to have
    // built the controller.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& r : vm->segments()) out.push_back(r.text);
        return out;
    }

    int leftoverChunkFiles() const {
        int n = 0;
        // Chunk files live in the process's own folder below the temporary folder.
        for (const auto& e : std::filesystem::recursive_directory_iterator(box.tmp()))
            if (e.path().filename().string().rfind("chunk_", 0) == 0) ++n;
        return n;
    }

    test::Sandbox box;
    QueueExecutor executor;
    TranscriptionSettings settings;
    std::shared_ptr<test::FakeEngineFactory> engines = std::make_shared<test::FakeEngineFactory>();
    // RecordingAudio wraps the real audio layer and records the export and decode ranges it passes
    // on, which the tests compare with the chunk layout.
    std::shared_ptr<test::RecordingAudio> audio =
        std::make_shared<test::RecordingAudio>(makeRunServices().audio);
    // The text pipeline is the real one, not a fake.
    std::shared_ptr<TextPipeline> text = makeRunServices().text;
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::unique_ptr<TranscriptionViewModel> vm;
};

// Each chunk's text names the chunk it came from.
test::TranscribeScript chunkNamed() {
    // The recogniser's answer names the chunk index, so a row's text shows which chunk produced
    // it. No language is reported.
    return [](const test::TranscribeCall& c) {
        return said("chunk" + std::to_string(c.chunk), std::nullopt);
    };
}

TEST_F(TranscriptionRunTest, RowInTheOverlapIsTakenFromTheChunkHoldingItsEndInTheFirstHalf) {
    // 92 s at L = 60: chunks [0, 92] and [60, 92]; the hand-over point is 90 s.
    const auto file = tone(92);
    struct Case {
        double end;  // file time
        const char* from;
    } cases[] = {{90.0, "chunk0"}, {90.1, "chunk1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        engines = std::make_shared<test::FakeEngineFactory>();
        audio = std::make_shared<test::RecordingAudio>(makeRunServices().audio);
        vm.reset();
        // Every chunk is told about the same file-time turn, from 80 s to c.end, shifted into each
        // chunk's own time by subtracting 60 s per chunk index. For 90.1, chunk 1 sees 20 to 30.1.
        // Both chunks hold the turn, so the run has to keep exactly one copy.
        engines->diarize = [&](int chunk) {
            const double offset = chunk * 60.0;
            return std::vector<DiarizedTurn>{turn("Person 1", 80 - offset, c.end - offset)};
        };
        engines->transcribe = chunkNamed();
        transcribe(file);
        EXPECT_EQ(vm->progressText(), "完了");
        // Only one row survives. Ending at 90.0 it is taken from chunk 0; ending at 90.1 it is
        // taken from chunk 1.
        ASSERT_EQ(texts(), std::vector<std::string>{c.from});
        // The row's end is back in file time, equal to the turn's end before the shift.
        EXPECT_DOUBLE_EQ(vm->segments()[0].endTime, c.end);
        ASSERT_EQ(audio->exports.size(), 2u);
        // The first chunk's export stops at the file's end, 92 s, rather than at 120 s. The
        // tolerance lets the measured length differ slightly from 92 s.
        EXPECT_NEAR(audio->exports[0].endSeconds(), 92.0, 0.05);
        EXPECT_DOUBLE_EQ(audio->exports[1].startSeconds(), 60.0);
        EXPECT_NEAR(audio->exports[1].endSeconds(), 92.0, 0.05);
        // One construction of each engine per chunk, released before the other is made.
        EXPECT_EQ(engines->log->diarizersMade, 2);
        EXPECT_EQ(engines->log->transcribersMade, 2);
        EXPECT_EQ(leftoverChunkFiles(), 0);
    }
}

TEST_F(TranscriptionRunTest, FileShorterThanAChunkIsOneChunkTakingEveryRow) {
    // Twenty minutes per chunk against a 20 s file leaves a single chunk covering 0 to 20 s.
    settings.chunkDurationMinutes = 20;
    engines->diarize = [](int) {
        return std::vector<DiarizedTurn>{turn("Person 1", 0.5, 4), turn("Person 2", 5, 19.9)};
    };
    engines->transcribe = chunkNamed();
    transcribe(tone(20));
    ASSERT_EQ(audio->exports.size(), 1u);
    EXPECT_EQ(audio->exports[0].startSeconds(), 0.0);
    EXPECT_NEAR(audio->exports[0].endSeconds(), 20.0, 0.05);
    // Both turns, including the one ending at 19.9 s, come from the only chunk.
    EXPECT_EQ(texts(), (std::vector<std::string>{"chunk0", "chunk0"}));
}

TEST_F(TranscriptionRunTest, FifthVoteOfTheFirstChunkFixesTheLanguage) {
    settings.transcriptionLanguage = TranscriptionLanguage::autoDetect;
    const auto file = tone(20);
    struct Case {
        std::vector<std::string> votes;
        size_t calls;             // 5, or 10 when the chunk is transcribed again
        std::string rowLanguage;  // of the last row
    } cases[] = {
        {{"ja", "ja", "en", "ja", "ja"}, 10, "ja"},
        {{"ja", "ja", "ja", "ja", "ja"}, 5, "ja"},
        {{"ja", "en", "ko", "zh", "ja"}, 5, "ja"},
        {{"en", "ja", "ko", "zh", "ko"}, 5, "ko"},
    };
    for (const auto& c : cases) {
        // The third and fifth votes together form a label that differs for every case.
        SCOPED_TRACE(c.votes[2] + c.votes[4]);
        engines = std::make_shared<test::FakeEngineFactory>();
        vm.reset();
        // Five 2 s turns at 0, 3, 6, 9 and 12 s, alternating between Person 1 and Person 2, give
        // exactly five recogniser calls per pass.
        engines->diarize = [](int) {
            std::vector<DiarizedTurn> t;
            for (int k = 0; k < 5; ++k)
                t.push_back(turn("Person " + std::to_string(k % 2 + 1), k * 3.0, k * 3.0 + 2));
            return t;
        };
        // Detecting calls answer with the vote at the call's index. Calls made with a fixed
        // language answer "again", so rows from a second pass can be told apart.
        engines->transcribe = [&](const test::TranscribeCall& call) {
            if (!call.detect) return said("again", std::nullopt);
            return said("word", c.votes[static_cast<size_t>(call.index)]);
        };
        transcribe(file);
        const auto& calls = engines->log->calls;
        // Only the first case, where four of five votes are "ja" but the third is "en", sends the
        // chunk through a second pass of five calls with the language fixed.
        ASSERT_EQ(calls.size(), c.calls);
        // The first five calls always detect. Any later call carries "ja" and no detection.
        for (size_t k = 0; k < 5; ++k) EXPECT_TRUE(calls[k].detect);
        for (size_t k = 5; k < calls.size(); ++k) {
            EXPECT_FALSE(calls[k].detect);
            EXPECT_EQ(calls[k].language, "ja");
        }
        // A restart discards the first results: no row keeps them.
        ASSERT_EQ(vm->segments().size(), 5u);
        if (c.calls == 10) {
            for (const auto& r : vm->segments()) {
                EXPECT_NE(r.text.find("again"), std::string::npos);
            }
        }
        // Without a second pass, the last row keeps the fifth vote, which is why the last case
        // ends in "ko".
        EXPECT_EQ(vm->segments().back().detectLanguage, c.rowLanguage);
    }
}

TEST_F(TranscriptionRunTest, JapaneseTurnsAreDecodedWithMarginsOthersWithout) {
    const auto file = tone(20);
    struct Case {
        TranscriptionLanguage language;
        std::vector<std::pair<double, double>> ranges;  // decoded [start, end], chunk time
    } cases[] = {
        // First turn: no earlier row, no lead-in; 3 s after a row: 1.0 s; 0.4 s after: 0.4 s.
        // Tails: 0.5 s, or up to the next turn's start.
        {TranscriptionLanguage::japanese, {{2, 4.5}, {6, 9.4}, {9, 11.5}}},
        {TranscriptionLanguage::english, {{2, 4}, {7, 9}, {9.4, 11}}},
    };
    // Working the Japanese case through: the second turn starts 3 s after the first ends, so it
    // gets the full 1.0 s lead-in and is read from 6 s, and its 0.5 s tail is cut at the next
    // turn's start, 9.4 s. The third turn starts 0.4 s after the second ends, so its lead-in
    // shrinks to 0.4 s, from 9.0 s, and it keeps the full tail to 11.5 s.
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.language));
        settings.transcriptionLanguage = c.language;
        engines = std::make_shared<test::FakeEngineFactory>();
        audio = std::make_shared<test::RecordingAudio>(makeRunServices().audio);
        vm.reset();
        // The turns run 2 to 4, 7 to 9 and 9.4 to 11 s, so the gaps before the second and third
        // turns are 3 s and 0.4 s.
        engines->diarize = [](int) {
            return std::vector<DiarizedTurn>{turn("Person 1", 2, 4), turn("Person 2", 7, 9),
                                             turn("Person 1", 9.4, 11)};
        };
        engines->transcribe = [](const test::TranscribeCall&) {
            return said("はい", std::nullopt);
        };
        transcribe(file);
        ASSERT_EQ(audio->decodes.size(), c.ranges.size());
        // The recogniser gets 16 kHz samples, so the count is the range's length times 16000. For
        // example, 3.4 s from 6 to 9.4 s gives 54400.
        for (size_t k = 0; k < c.ranges.size(); ++k) {
            EXPECT_NEAR(audio->decodes[k].startSeconds(), c.ranges[k].first, 1e-9) << k;
            EXPECT_NEAR(audio->decodes[k].endSeconds(), c.ranges[k].second, 1e-9) << k;
            // The recogniser gets exactly the decoded stretch, starting at zero.
            EXPECT_EQ(
                engines->log->calls[k].samples,
                static_cast<size_t>(std::lround((c.ranges[k].second - c.ranges[k].first) * 16000)));
        }
        // Rows keep the turn's own range, without the margins.
        ASSERT_EQ(vm->segments().size(), 3u);
        // The middle row keeps 7 to 9 s even though the Japanese run decoded it from 6 to 9.4 s.
        EXPECT_DOUBLE_EQ(vm->segments()[1].startTime, 7.0);
        EXPECT_DOUBLE_EQ(vm->segments()[1].endTime, 9.0);
    }
}

TEST_F(TranscriptionRunTest, BlankFirstRowIsAbsorbedByTheNextRowWithText) {
    engines->whisper = true;  // the Whisper path keeps a row for a turn without text
    engines->diarize = [](int) {
        return std::vector<DiarizedTurn>{turn("Person 1", 1, 3, {1, 0, 0}),
                                         turn("Person 2", 4, 8, {0, 1, 0}),
                                         turn("Person 1", 9, 12, {1, 0, 0})};
    };
    engines->transcribe = [](const test::TranscribeCall& c) {
        // The first turn yields an empty result, leaving a row without text.
        if (c.index == 0) return TranscriptionResult{};
        return said(c.index == 1 ? "We will start with the budget." : "Fine by me.", std::nullopt);
    };
    transcribe(tone(15));
    const auto& rows = vm->segments();
    // The blank first row is merged into the next row with text. The merged row takes the blank
    // row's start, 1 s, keeps its own end, 8 s, and keeps its own speaker and text, so three turns
    // give two rows.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "We will start with the budget.");
    EXPECT_DOUBLE_EQ(rows[0].startTime, 1.0);
    EXPECT_DOUBLE_EQ(rows[0].endTime, 8.0);
    EXPECT_EQ(rows[0].speakerID, "Person 2");
    EXPECT_EQ(rows[1].text, "Fine by me.");
}

TEST_F(TranscriptionRunTest, CancelDuringTheSecondOfThreeChunksKeepsEveryFinishedTurn) {
    const auto file = tone(122);  // chunks [0,120], [60,122], [120,122]
    // Chunks 0 and 1 each report two turns. Chunk 2 reports one turn, which should never be
    // reached.
    engines->diarize = [](int chunk) {
        if (chunk == 2) return std::vector<DiarizedTurn>{turn("Person 1", 1, 5)};
        return std::vector<DiarizedTurn>{turn("Person 1", 10, 20), turn("Person 2", 30, 40)};
    };
    engines->transcribe = [&](const test::TranscribeCall& c) {
        if (c.chunk == 1) {
            // The stop button, pressed on the owner thread while this chunk is recognised.
            executor.post([this] { vm->requestCancel(); });
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!vm->isRequestCancel() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return said("chunk" + std::to_string(c.chunk), std::nullopt);
    };
    transcribe(file);
    EXPECT_EQ(vm->progressText(), "中止");
    // The turn being recognised when the stop came is finished and kept.
    EXPECT_EQ(texts(), (std::vector<std::string>{"chunk0", "chunk0", "chunk1"}));
    // The cancel request is cleared once the run ends, so it cannot carry over into the next run.
    EXPECT_FALSE(vm->isRequestCancel());
    // A cancelled run posts no completion notice, even though the application is not active.
    EXPECT_TRUE(notifier->posted.empty());
    EXPECT_EQ(engines->log->diarizeCalls, 2);   // the third chunk never started
    EXPECT_EQ(engines->log->calls.size(), 3u);  // chunk 1 stopped after its first turn
    EXPECT_EQ(leftoverChunkFiles(), 0);
}

TEST_F(TranscriptionRunTest, FailedDiarizationEmptiesOnlyItsChunk) {
    engines->diarize = [](int chunk) -> std::vector<DiarizedTurn> {
        // Only chunk 0's diarization fails. Chunk 1 still reports a turn from 1 to 4 s of its own
        // time.
        if (chunk == 0) throw VorentaError("Diarization", -1, "失敗");
        return {turn("Person 1", 1, 4)};
    };
    engines->transcribe = chunkNamed();
    transcribe(tone(65));  // chunks [0, 65] and [60, 65]
    EXPECT_EQ(vm->progressText(), "完了");
    EXPECT_EQ(texts(), std::vector<std::string>{"chunk1"});
    // Chunk 1 starts at 60 s, so its turn at 1 s lands at 61 s of file time.
    EXPECT_DOUBLE_EQ(vm->segments()[0].startTime, 61.0);
    ASSERT_EQ(notifier->posted.size(), 1u);  // the application was not active
    EXPECT_EQ(notifier->posted[0].title, "Vorenta");
    EXPECT_EQ(notifier->posted[0].body, "文字起こしが完了しました。");
}

TEST_F(TranscriptionRunTest, FailuresEndTheRunWithTheirMessageAndPublishNothing) {
    struct Case {
        const char* name;
        std::function<void(TranscriptionRunTest&)> arrange;
        std::string expected;
    } cases[] = {
        {"export status without error",
         [](TranscriptionRunTest& t) { t.audio->failExportIndex = 1; },
         "エラー: チャンク2のエクスポート失敗: 4"},
        {"recogniser error",
         [](TranscriptionRunTest& t) {
             t.engines->transcribe = [](const test::TranscribeCall& c) -> TranscriptionResult {
                 if (c.index == 1) throw VorentaError("Recognizer", 1, "認識に失敗しました");
                 return said("x", std::nullopt);
             };
         },
         "エラー: 認識に失敗しました"},
    };
    const auto file = tone(65);  // two chunks
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engines = std::make_shared<test::FakeEngineFactory>();
        audio = std::make_shared<test::RecordingAudio>(makeRunServices().audio);
        vm.reset();
        engines->diarize = [](int) {
            return std::vector<DiarizedTurn>{turn("Person 1", 1, 2), turn("Person 2", 2.5, 4)};
        };
        // Runs after the default diarizer is set, so a case can replace the recogniser or make the
        // audio fake fail an export.
        c.arrange(*this);
        transcribe(file);
        // Either the second chunk's export failing (failExportIndex 1, reported with the 1-based
        // chunk number) or the recogniser call with index 1 throwing ends the run with only the
        // message.
        EXPECT_EQ(vm->progressText(), c.expected);
        // No row is published, so turns recognised before the failure are dropped too.
        EXPECT_TRUE(vm->segments().empty());
        EXPECT_FALSE(vm->isRequestCancel());
        EXPECT_TRUE(notifier->posted.empty());
        EXPECT_EQ(leftoverChunkFiles(), 0);
        // After a failure the view model still holds an engine set, but both slots are
        // placeholders rather than the engines built for the run.
        ASSERT_NE(vm->engines(), nullptr);
        EXPECT_TRUE(isPlaceholder(*vm->engines()->transcriber));
        EXPECT_TRUE(isPlaceholder(*vm->engines()->diarizer));
    }
}

TEST_F(TranscriptionRunTest, UnreadableSourceReportsTheAudioError) {
    const auto bogus = box.root() / "notes.wav";
    // A text file with an audio extension, so the real audio layer fails when preparing it.
    test::writeText(bogus, "this is not audio");
    transcribe(bogus);
    // The message starts with the error prefix and has something after it. Its wording comes from
    // the audio layer and is not pinned.
    EXPECT_EQ(vm->progressText().rfind("エラー: ", 0), 0u) << vm->progressText();
    EXPECT_GT(vm->progressText().size(), std::string("エラー: ").size());
    EXPECT_TRUE(vm->segments().empty());
    // The failure comes before any diarizer is built.
    EXPECT_EQ(engines->log->diarizersMade, 0);
}

TEST_F(TranscriptionRunTest, ProgressReportsStagesFractionAndEnd) {
    // controller() builds the view model here, so the observer sees the run from its first change.
    RecordingObserver observer(controller());
    vm->addObserver(&observer);
    engines->diarize = [](int) {
        return std::vector<DiarizedTurn>{turn("Person 1", 1, 5), turn("Person 2", 6, 9)};
    };
    engines->transcribe = chunkNamed();
    transcribe(tone(10));
    // One chunk and two turns give one line per stage, with the turn counter going from 1/2 to 2/2
    // inside the chunk.
    const std::vector<std::string> expected = {"音声準備中...",
                                               "音声長さ取得中...",
                                               "音声分割中... (チャンク1/1)",
                                               "話者分離中... (チャンク1/1)",
                                               "文字起こし中... (チャンク1/1, 1/2)",
                                               "文字起こし中... (チャンク1/1, 2/2)",
                                               "完了"};
    EXPECT_EQ(observer.texts, expected);
    // The preparation fills the start of the bar, then 5 s and 9 s of 10 s, then done.
    ASSERT_GE(observer.fractions.size(), 3u);
    EXPECT_EQ(observer.fractions.front(), 0.0);
    // The turns end at 5 s and 9 s of 10 s, so the two fractions just before the final 1.0 are the
    // preparation share plus 0.5 and 0.9 of the remaining bar.
    EXPECT_NEAR(observer.fractions[observer.fractions.size() - 3],
                kPreparationShare + (1 - kPreparationShare) * 0.5, 0.01);
    EXPECT_NEAR(observer.fractions[observer.fractions.size() - 2],
                kPreparationShare + (1 - kPreparationShare) * 0.9, 0.01);
    EXPECT_EQ(observer.fractions.back(), 1.0);
    // Every reported fraction is at least the one before it.
    EXPECT_TRUE(std::is_sorted(observer.fractions.begin(), observer.fractions.end()));
    // No time estimate is left once the run is over.
    EXPECT_FALSE(vm->estimatedSecondsRemaining());
    ASSERT_TRUE(vm->convertedAudioURL());
    // The run publishes a working copy of the audio, and that copy exists on disk.
    EXPECT_TRUE(std::filesystem::exists(*vm->convertedAudioURL()));
    vm->removeObserver(&observer);
}

TEST_F(TranscriptionRunTest, ReevaluationRunsAtTheEndOnlyWhenSplittingAndEnhancedAreOn) {
    struct Case {
        bool devide, enhanced;
        int diarizers;  // one per chunk, one more for the re-evaluation
    } cases[] = {{true, true, 2}, {false, true, 1}, {true, false, 1}};
    const auto file = tone(10);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.devide) + std::to_string(c.enhanced));
        settings.devideTranscription = c.devide;
        settings.enhancedDiarization = c.enhanced;
        engines = std::make_shared<test::FakeEngineFactory>();
        vm.reset();
        engines->diarize = [](int) { return std::vector<DiarizedTurn>{turn("Person 1", 1, 5)}; };
        engines->transcribe = [](const test::TranscribeCall&) {
            return said("Hello there.", std::nullopt);
        };
        // Only a re-evaluation asks for embeddings, so {0, 1, 0} shows up only where one ran.
        engines->embed = [](const std::vector<float>&) { return std::vector<float>{0, 1, 0}; };
        transcribe(file);
        EXPECT_EQ(engines->log->diarizersMade, c.diarizers);
        ASSERT_EQ(vm->segments().size(), 1u);
        // Re-embedded rows carry the fresh embedding.
        const std::vector<float> expected =
            c.diarizers == 2 ? std::vector<float>{0, 1, 0} : std::vector<float>{1, 0, 0};
        // Without the re-evaluation, the row keeps the embedding the diarizer gave the turn, {1,
        // 0, 0} here.
        EXPECT_EQ(vm->segments()[0].embedding, expected);
    }
}

}  // namespace
}  // namespace vorenta

namespace vorenta {
namespace {

TEST_F(TranscriptionRunTest, ReevaluationOnDemandUsesTheWorkingCopyOrSaysThereIsNoAudio) {
    engines->diarize = [](int) {
        return std::vector<DiarizedTurn>{turn("Person 1", 1, 4), turn("Person 2", 5, 9, {0, 1, 0})};
    };
    engines->transcribe = chunkNamed();
    transcribe(tone(10));
    ASSERT_EQ(vm->segments().size(), 2u);
    // The on-demand re-evaluation should add exactly one diarizer to this count.
    const int diarizersBefore = engines->log->diarizersMade;

    engines->embed = [](const std::vector<float>&) { return std::vector<float>{0, 0, 1}; };
    // The request takes effect at once, so the flag is already set when the call returns.
    vm->reevaluateSpeakers();
    EXPECT_TRUE(vm->isReevaluatingSpeakers());
    // A transcription started here would build at least one more diarizer, so the diarizer count
    // checked below shows whether this start was refused.
    vm->transcribeSelectedFile();  // refused while busy
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Runs the owner thread's queue until processing ends or 30 s pass.
    while (vm->isProcessing() && std::chrono::steady_clock::now() < deadline)
        executor.runFor(std::chrono::milliseconds(5));
    EXPECT_EQ(vm->progressText(), "話者再評価が完了しました");
    EXPECT_FALSE(vm->isReevaluatingSpeakers());
    EXPECT_EQ(engines->log->diarizersMade, diarizersBefore + 1);
    for (const auto& r : vm->segments()) EXPECT_EQ(r.embedding, (std::vector<float>{0, 0, 1}));

    // Without a working copy or a chosen file there is nothing to listen to.
    vm->setSelectedURL(std::nullopt);
    EXPECT_FALSE(vm->convertedAudioURL());
    const auto rows = vm->segments();
    vm->reevaluateSpeakers();
    // One pass over the already queued tasks is enough for this request to end.
    executor.runPending();
    EXPECT_EQ(vm->progressText(), "音声ファイルが見つかりません");
    EXPECT_FALSE(vm->isProcessing());
    // The rows are left exactly as they were.
    EXPECT_EQ(vm->segments(), rows);
}

}  // namespace
}  // namespace vorenta

namespace vorenta {
namespace {

// Runs the owner thread's queue until `done` or ten seconds.
template <class Done>
void drainUntil(QueueExecutor& executor, Done done) {
    // Returns quietly at the deadline, so callers check the resulting state themselves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        executor.runFor(std::chrono::milliseconds(5));
}

TEST_F(TranscriptionRunTest, ProgressNeverMovesBackAcrossOverlappingChunks) {
    RecordingObserver observer(controller());
    vm->addObserver(&observer);
    // Chunks [0,120], [60,122], [120,122]: the second chunk's first turn lies before the first
    // chunk's last one.
    engines->diarize = [](int chunk) {
        // Chunk 1 starts at 60 s, so its turn at 10 to 20 s is 70 to 80 s of file time, earlier
        // than chunk 0's turn ending at 110 s. A fraction taken from each turn's end alone would
        // fall from 110/122 to 80/122.
        if (chunk == 0)
            return std::vector<DiarizedTurn>{turn("Person 1", 10, 20), turn("Person 1", 100, 110)};
        if (chunk == 1)
            return std::vector<DiarizedTurn>{turn("Person 1", 10, 20), turn("Person 1", 55, 61)};
        return std::vector<DiarizedTurn>{turn("Person 1", 0.5, 1.5)};
    };
    engines->transcribe = chunkNamed();
    transcribe(tone(122));
    EXPECT_EQ(vm->progressText(), "完了");
    ASSERT_GE(observer.fractions.size(), 6u);
    // Every fraction is at least the one before it, across all three chunks.
    EXPECT_TRUE(std::is_sorted(observer.fractions.begin(), observer.fractions.end()));
    EXPECT_EQ(observer.fractions.back(), 1.0);
    vm->removeObserver(&observer);
}

TEST_F(TranscriptionRunTest, CancelPressedWhileIdleDoesNotCancelTheNextRun) {
    engines->diarize = [](int) { return std::vector<DiarizedTurn>{turn("Person 1", 1, 3)}; };
    engines->transcribe = chunkNamed();
    // The press reaches an idle controller and leaves no pending cancel behind.
    controller().requestCancel();
    EXPECT_FALSE(vm->isRequestCancel());
    transcribe(tone(5));
    EXPECT_EQ(vm->progressText(), "完了");
    EXPECT_EQ(texts(), std::vector<std::string>{"chunk0"});
}

TEST_F(TranscriptionRunTest, EditsAndANewFileAreRefusedWhileARunHoldsTheTranscript) {
    const auto file = tone(5);
    const auto other = box.root() / "other.wav";
    // answered is atomic because the owner thread sets it while the recogniser's thread polls it.
    std::atomic<int> answered{0};
    bool editTaken = true, fileTaken = true;
    engines->diarize = [](int) { return std::vector<DiarizedTurn>{turn("Person 1", 1, 3)}; };
    engines->transcribe = [&](const test::TranscribeCall& c) {
        // The user edits the table and drops another file while the run recognises.
        executor.post([&] {
            // Both calls run on the owner thread during the run, and each reports whether it was
            // taken.
            editTaken = vm->setSegments({SpeakerSegment::make()});
            fileTaken = vm->setSelectedURL(other);
            ++answered;
        });
        // The recogniser waits up to 10 s for those calls, so they happen while the run still
        // holds the transcript.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (answered == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return said("chunk" + std::to_string(c.chunk), std::nullopt);
    };
    transcribe(file);
    ASSERT_EQ(answered, 1);
    EXPECT_FALSE(editTaken);
    EXPECT_FALSE(fileTaken);
    // The chosen file is still the one being transcribed.
    EXPECT_EQ(vm->selectedURL(), file);
    EXPECT_EQ(texts(), std::vector<std::string>{"chunk0"});
    // Once the run is over both are taken again.
    EXPECT_TRUE(vm->setSegments({}));
    EXPECT_TRUE(vm->setSelectedURL(other));
}

TEST_F(TranscriptionRunTest, AnEngineThatCannotBeBuiltFailsTheRunInsteadOfCompletingEmpty) {
    struct Case {
        const char* name;
        std::string transcriberError, diarizerError, expected;
    } cases[] = {
        {"recogniser", "モデルが見つかりません", "", "エラー: モデルが見つかりません"},
        {"diarizer", "", "話者分離モデルが壊れています", "エラー: 話者分離モデルが壊れています"},
    };
    const auto file = tone(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engines = std::make_shared<test::FakeEngineFactory>();
        vm.reset();
        engines->diarize = [](int) { return std::vector<DiarizedTurn>{turn("Person 1", 1, 3)}; };
        // Each case sets only one of these, making the factory fail to build that engine with the
        // given message.
        engines->transcriberError = c.transcriberError;
        engines->diarizerError = c.diarizerError;
        transcribe(file);
        // The build failure becomes the run's error, prefixed like other failures, instead of a
        // completed empty result.
        EXPECT_EQ(vm->progressText(), c.expected);
        EXPECT_TRUE(vm->segments().empty());
        EXPECT_TRUE(notifier->posted.empty());
        ASSERT_NE(vm->engines(), nullptr);
        EXPECT_EQ(leftoverChunkFiles(), 0);
    }
}

TEST_F(TranscriptionRunTest, ARunThatCannotRecogniseFailsBeforeAnyAudioWork) {
    // unavailable makes the factory refuse recognition up front, and its text is passed through as
    // the error.
    engines->unavailable = "日本語を認識できるモデルがありません。vorenta-cli models download";
    transcribe(tone(5));
    EXPECT_EQ(vm->progressText(),
              "エラー: 日本語を認識できるモデルがありません。vorenta-cli models download");
    // There is no working copy, no export and no diarizer, so the run stopped before touching the
    // audio.
    EXPECT_FALSE(vm->convertedAudioURL());
    EXPECT_TRUE(audio->exports.empty());
    EXPECT_EQ(engines->log->diarizersMade, 0);
}

TEST_F(TranscriptionRunTest, ReevaluationWhoseEngineFailsEndsWithTheErrorAndTheEnginesBack) {
    engines->diarize = [](int) { return std::vector<DiarizedTurn>{turn("Person 1", 1, 3)}; };
    engines->transcribe = chunkNamed();
    transcribe(tone(5));
    ASSERT_EQ(vm->segments().size(), 1u);
    const auto rows = vm->segments();
    // From now on, building a diarizer fails, so the re-evaluation cannot start its engine.
    engines->diarizerError = "話者分離モデルが壊れています";
    vm->reevaluateSpeakers();
    // Waits until the view model is neither processing nor busy, so the failure's cleanup has
    // finished.
    drainUntil(executor, [&] { return !vm->isProcessing() && !vm->isBusy(); });
    EXPECT_EQ(vm->progressText(), "エラー: 話者分離モデルが壊れています");
    EXPECT_FALSE(vm->isReevaluatingSpeakers());
    // The rows stay exactly as the transcription left them.
    EXPECT_EQ(vm->segments(), rows);
    ASSERT_NE(vm->engines(), nullptr);
    // The controller is usable again.
    engines->diarizerError.clear();
    vm->reevaluateSpeakers();
    drainUntil(executor, [&] { return !vm->isProcessing() && !vm->isBusy(); });
    EXPECT_EQ(vm->progressText(), "話者再評価が完了しました");
}

TEST_F(TranscriptionRunTest, WorkingCopyMovedAwayDuringARunAndAReevaluationIsStillRead) {
    // The desktop takes the working copy into its own folder as soon as it is published; here
    // it is moved while the second of three chunks is recognised.
    settings.devideTranscription = true;
    settings.enhancedDiarization = true;
    const auto moved = box.root() / "moved-by-the-store.m4a";
    engines->diarize = [](int) {
        return std::vector<DiarizedTurn>{turn("Person 1", 1, 4),
                                         turn("Person 2", 30, 34, {0, 1, 0})};
    };
    engines->transcribe = [&](const test::TranscribeCall& c) {
        // The working copy is moved away on chunk 1's first call. The existence check makes the
        // move happen only once.
        if (c.chunk == 1 && !std::filesystem::exists(moved))
            std::filesystem::rename(audio->lastPrepared, moved);
        return said("chunk" + std::to_string(c.chunk) + " says hello.", std::nullopt);
    };
    engines->embed = [](const std::vector<float>&) { return std::vector<float>{0, 0, 1}; };
    transcribe(tone(122));
    EXPECT_EQ(vm->progressText(), "完了");
    ASSERT_TRUE(std::filesystem::exists(moved));
    // Each of the three chunks was diarized once after the move as before, and the end-of-run
    // re-evaluation added no diarize call.
    EXPECT_EQ(engines->log->diarizeCalls, 3);
    // The end-of-run re-evaluation heard the copy too: every row was re-embedded.
    ASSERT_FALSE(vm->segments().empty());
    for (const auto& r : vm->segments()) EXPECT_EQ(r.embedding, (std::vector<float>{0, 0, 1}));

    // On demand: the copy is moved again while the re-evaluation reads it.
    std::filesystem::rename(moved, *vm->convertedAudioURL());
    const auto movedAgain = box.root() / "moved-again.m4a";
    const auto current = *vm->convertedAudioURL();
    // The first embedding request moves the copy away mid-read, and later requests find it already
    // moved.
    engines->embed = [&](const std::vector<float>&) {
        if (!std::filesystem::exists(movedAgain)) std::filesystem::rename(current, movedAgain);
        return std::vector<float>{0, 1, 1};
    };
    vm->reevaluateSpeakers();
    drainUntil(executor, [&] { return !vm->isProcessing() && !vm->isBusy(); });
    EXPECT_EQ(vm->progressText(), "話者再評価が完了しました");
    // Every row still got the new embedding despite the move.
    for (const auto& r : vm->segments()) EXPECT_EQ(r.embedding, (std::vector<float>{0, 1, 1}));
}

}  // namespace
}  // namespace vorenta
