// The controller operations the desktop's windows call: speakers, dictionary, exports, saved
// transcripts, model alerts and the update check — with real stores, files and a loopback feed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LoopbackServer.h"
#include "RunFakes.h"
#include "Sandbox.h"
#include "core/TranscriptionViewModel.h"
#include "core/WaveformLoader.h"
#include "platform/UserDefaults.h"
#include "speakers/JSONSpeakerStore.h"
#include "speakers/SpeakerRegistration.h"

namespace vorenta {
namespace {

// A store whose file can never be written: every save is lost.
class UnwritableStore final : public SpeakerStore {
public:
    // The profiles loadProfiles hands out. The test fills this directly, and since saves never
    // reach it, it is also what reloadKnownProfiles reads back.
    std::vector<SpeakerProfile> stored;
    std::vector<SpeakerProfile> loadProfiles() override { return stored; }
    // Drops the profiles without throwing. In the test below, registration with this store reports
    // saveFailed, and rename and delete return false.
    void saveProfiles(const std::vector<SpeakerProfile>&) override {}
};

// Builds one row that lasts two seconds, so start 3 gives 3..5. Text and rawText start equal,
// which lets a dictionary reapply be checked by comparing the two afterwards.
SpeakerSegment row(const std::string& id, const std::string& name, double start,
                   Embedding embedding, const std::string& text = "テキスト") {
    SpeakerSegment r = SpeakerSegment::make();
    r.speakerID = id;
    r.speakerDisplayName = name;
    r.startTime = start;
    r.endTime = start + 2;
    r.text = r.rawText = text;
    r.embedding = std::move(embedding);
    return r;
}

// Zero-pads the decimal index to the 12-digit last group, so 7 becomes
// "00000000-0000-0000-0000-000000000007". The index must have at most 12 digits.
std::string uuidNumbered(size_t i) {
    std::string n = std::to_string(i);
    return "00000000-0000-0000-0000-" + std::string(12 - n.size(), '0') + n;
}

class ControllerOperationsTest : public ::testing::Test {
public:
    // Builds the view model on the first call only; later calls ignore the store argument. The
    // default JSON store lives at data/vorenta/person.json, the path the speaker test reads back.
    // After vm.reset() the next call builds a new controller over the same files.
    TranscriptionViewModel& controller(std::unique_ptr<SpeakerStore> store = nullptr) {
        if (!vm) {
            if (!store)
                store = std::make_unique<JSONSpeakerStore>(
                    JSONSpeakerStore::at(box.data() / "vorenta" / "person.json"));
            // The dictionary is passed by pointer to the fixture's store. A test that rewrites its
            // file and calls dictionary.load() is therefore seen by the controller without
            // rebuilding it.
            ViewModelDependencies deps{executor,
                                       {audio, engines, text},
                                       std::move(store),
                                       std::make_shared<SilentNotifier>(),
                                       defaults.get(),
                                       TranscriptionSettings{},
                                       box.root() / "no_cohort.json",
                                       &dictionary};
            vm = std::make_unique<TranscriptionViewModel>(std::move(deps), nullptr, nullptr);
        }
        return *vm;
    }
    template <class Done>
    void drainUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            executor.runFor(std::chrono::milliseconds(5));
        ASSERT_TRUE(done());
    }

    test::Sandbox box;
    QueueExecutor executor;
    std::shared_ptr<test::FakeEngineFactory> engines = std::make_shared<test::FakeEngineFactory>();
    std::shared_ptr<RunAudio> audio = makeRunServices().audio;
    std::shared_ptr<TextPipeline> text = makeRunServices().text;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>();
    // Sits in the sandbox's documents folder. The dictionary test overwrites this file directly to
    // fill the store to capacity.
    CustomDictionaryStore dictionary{box.documents() / "custom_dictionary.json"};
    std::unique_ptr<TranscriptionViewModel> vm;
};

// Person 3's embedding {0.9, 0.1, 0} lies close to Person 1's {1, 0, 0} and far from Person 2's
// {0, 1, 0}, so merging down to two speakers folds Person 3 into Person 1. speakerNames lists the
// IDs in order of first appearance.
TEST_F(ControllerOperationsTest, SpeakerSheetRegistersRenamesAndMergesFromTheCurrentRows) {
    auto& c = controller();
    ASSERT_TRUE(c.setSegments({row("Person 1", "Person 1", 0, {1, 0, 0}),
                               row("Person 2", "Person 2", 3, {0, 1, 0}),
                               row("Person 1", "Person 1", 6, {1, 0.1f, 0}),
                               row("Person 3", "Person 3", 9, {0.9f, 0.1f, 0})}));
    EXPECT_EQ(c.speakerNames(), (std::vector<std::string>{"Person 1", "Person 2", "Person 3"}));

    // Merge down to two: Person 3's voice is Person 1's; a proposal changes nothing.
    const auto merge = c.proposeSpeakerMerge(2);
    // The proposal has been computed, yet the rows still carry their old IDs until
    // applySpeakerMerge runs.
    EXPECT_EQ(c.segments()[3].speakerID, "Person 3");
    ASSERT_TRUE(c.applySpeakerMerge(merge));
    EXPECT_EQ(c.segments()[3].speakerID, "Person 1");
    EXPECT_EQ(c.segments()[1].speakerID, "Person 2");
    EXPECT_EQ(c.speakerNames(), (std::vector<std::string>{"Person 1", "Person 2"}));

    // Nothing checked means no profile is written and nothing is renamed.
    EXPECT_EQ(c.registerSpeakers({}, {}), SpeakerRegistrationStatus::nothingChecked);
    // Registering Person 1 as 田中 writes one profile that the file on disk matches. Row 3 also
    // shows 田中, because the merge made it a Person 1 row.
    EXPECT_EQ(c.registerSpeakers({"Person 1"}, {{"Person 1", "田中"}}),
              SpeakerRegistrationStatus::registered);
    ASSERT_EQ(c.knownProfiles().size(), 1u);
    EXPECT_EQ(c.knownProfiles()[0].displayName, "田中");
    EXPECT_EQ(JSONSpeakerStore::at(box.data() / "vorenta" / "person.json").loadProfiles(),
              c.knownProfiles());
    EXPECT_EQ(c.segments()[3].speakerDisplayName, "田中");

    // Edits are keyed by the currently shown name. An empty new name, as for 田中 here, leaves that
    // speaker's name as it was.
    EXPECT_TRUE(c.applyNameEdits({{"Person 2", "佐藤"}, {"田中", ""}}));
    EXPECT_EQ(c.segments()[1].speakerDisplayName, "佐藤");
    EXPECT_EQ(c.segments()[0].speakerDisplayName, "田中");
}

// With the store already holding kSpeakerProfileLimit profiles, registration is refused before any
// row is renamed. Shrinking the store to two and reloading then lets registration reach the lost
// save: the reported count stays 2, while rename and delete change memory but return false.
TEST_F(ControllerOperationsTest, RegistrationIsRefusedAtTheLimitAndAFailedSaveIsReported) {
    auto store = std::make_unique<UnwritableStore>();
    for (size_t i = 0; i < kSpeakerProfileLimit; ++i)
        store->stored.push_back({"ID-" + std::to_string(i), "名前", {1, 0}});
    auto* raw = store.get();
    auto& c = controller(std::move(store));
    c.setSegments({row("Person 1", "Person 1", 0, {1, 0})});
    EXPECT_EQ(c.registerSpeakers({"Person 1"}, {{"Person 1", "田中"}}),
              SpeakerRegistrationStatus::limitReached);
    EXPECT_EQ(c.segments()[0].speakerDisplayName, "Person 1");  // not even renamed
    EXPECT_EQ(std::string(kSpeakerLimitAlertMessage), "話者は最大1000名まで登録できます。");

    // Without the reload the controller would keep the full list it loaded first and refuse again
    // at the limit.
    raw->stored.resize(2);
    c.reloadKnownProfiles();
    EXPECT_EQ(c.registerSpeakers({"Person 1"}, {{"Person 1", "田中"}}),
              SpeakerRegistrationStatus::saveFailed);
    EXPECT_EQ(c.knownProfiles().size(), 2u);
    // Rename and delete: memory shows the change although the file could not be written.
    EXPECT_FALSE(c.renameProfile("ID-0", "鈴木"));
    EXPECT_EQ(c.knownProfiles()[0].displayName, "鈴木");
    EXPECT_FALSE(c.deleteProfiles({"ID-1"}));
    EXPECT_EQ(c.knownProfiles().size(), 1u);
}

// The cases run in order and share one store. The third saves Vorenta, so the fourth collides on
// the same reading under a different word. Reapplying replaces the hiragana run in the text with
// the entry's word, matched against its katakana reading, while rawText keeps the original.
TEST_F(ControllerOperationsTest, DictionaryEditsAreValidatedCappedAndReappliedToTheRows) {
    auto& c = controller();
    c.setSegments({row("P", "P", 0, {}, "ぶいおれんたを使う")});
    const struct {
        const char* word;
        const char* reading;
        std::optional<std::string> refusal;
    } cases[] = {
        {"ab", "ブイオレンタ", std::string(kWordTooShortMessage)},
        {"Vorenta", "ブイオ", std::string(kReadingTooShortMessage)},
        {"Vorenta", "ブイオレンタ", std::nullopt},
        {"Vorenta2", "ブイオレンタ", std::string(kDuplicateReadingMessage)},
    };
    for (const auto& k : cases)
        EXPECT_EQ(c.saveDictionaryEntry(k.word, k.reading, ""), k.refusal) << k.word;
    ASSERT_EQ(c.dictionaryEntries().size(), 1u);
    EXPECT_TRUE(c.reapplyCustomDictionary());
    EXPECT_EQ(c.segments()[0].text, "Vorentaを使う");
    EXPECT_EQ(c.segments()[0].rawText, "ぶいおれんたを使う");

    // At the limit a new entry is refused with the alert's text; an edit still passes.
    std::string doc = "[";
    // Writes kDictionaryCapacity entries with IDs uuidNumbered(0..n-1) and distinct readings,
    // filling the store exactly to capacity.
    for (size_t i = 0; i < kDictionaryCapacity; ++i)
        doc += std::string(i ? "," : "") + "{\"id\":\"" + uuidNumbered(i) +
               "\",\"readingKatakana\":\"テストヨミ" + std::to_string(i) +
               "\",\"replacement\":\"単語" + std::to_string(i) + "\"}";
    test::writeText(dictionary.file(), doc + "]");
    dictionary.load();
    ASSERT_EQ(c.dictionaryEntries().size(), kDictionaryCapacity);
    // An empty ID means a new entry and is refused at capacity. Passing uuidNumbered(0) edits the
    // existing first entry instead, replacing its word in place.
    EXPECT_EQ(c.saveDictionaryEntry("新しい単語", "アタラシイタンゴ", ""),
              std::string(kDictionaryLimitAlertMessage));
    EXPECT_EQ(c.saveDictionaryEntry("変えた単語", "カエタタンゴ", uuidNumbered(0)), std::nullopt);
    EXPECT_EQ(c.dictionaryEntries()[0].replacement, "変えた単語");
}

// The proposed name is the selected file's stem plus the format's extension, and the proposed
// folder is its parent. Each export finishes on the executor, so the test drains before reading
// the status text and the file.
TEST_F(ControllerOperationsTest, ExportsAreWrittenOffTheOwnerThreadAndReportTheirOutcome) {
    auto& c = controller();
    c.setSelectedURL(box.root() / "meeting.m4a");
    c.setSegments({row("P", "田中", 0, {}), row("P", "田中", 3, {})});
    EXPECT_EQ(c.proposedExportName(ExportFormat::markdown), "meeting.md");
    EXPECT_EQ(c.proposedExportFolder(), box.root());

    const auto srt = box.root() / "out.srt";
    c.exportTranscript(ExportFormat::srt, srt);
    drainUntil([&] { return !c.isExporting(); });
    EXPECT_EQ(c.progressText(), "保存しました: out.srt");
    EXPECT_NE(test::readText(srt).find("00:00:00,000 --> 00:00:02,000"), std::string::npos);

    // A folder cannot be replaced by the export.
    std::filesystem::create_directories(box.root() / "folder.srt");
    // The target exists as a directory, so the write fails and the status starts with the
    // save-error prefix.
    c.exportTranscript(ExportFormat::srt, box.root() / "folder.srt");
    drainUntil([&] { return !c.isExporting(); });
    EXPECT_EQ(c.progressText().rfind("保存エラー: ", 0), 0u) << c.progressText();

    // Called when the save dialog is dismissed; it only sets the cancelled status text.
    c.exportCancelled();
    EXPECT_EQ(c.progressText(), "保存がキャンセルされました。");
}

// With 20,000 rows the JSON export is still running when the cancel request arrives. The flags are
// already set on return from exportTranscript.
TEST_F(ControllerOperationsTest, CancelledJSONExportWritesNothingAndEndsTheOverlay) {
    auto& c = controller();
    std::vector<SpeakerSegment> rows;
    for (int i = 0; i < 20000; ++i) rows.push_back(row("P", "田中", i * 2.0, {}));
    c.setSegments(rows);
    const auto out = box.root() / "out.json";
    // The existing content must survive a cancelled export, so the export leaves the target
    // untouched until it finishes.
    test::writeText(out, "the user's previous file");
    c.exportTranscript(ExportFormat::json, out);
    EXPECT_TRUE(c.isExportingJSON());
    EXPECT_EQ(c.jsonExportMessage(), "JSON出力準備中...");
    c.requestCancelJSONExport();
    EXPECT_TRUE(c.isRequestCancelJSONExport());
    drainUntil([&] { return !c.isExporting(); });
    EXPECT_FALSE(c.isExportingJSON());
    EXPECT_FALSE(c.isRequestCancelJSONExport());
    EXPECT_EQ(c.progressText(), "保存がキャンセルされました。");
    EXPECT_EQ(test::readText(out), "the user's previous file");

    // Without a cancel the document is written, and progress was handed over on the way.
    c.exportTranscript(ExportFormat::json, out);
    drainUntil([&] { return !c.isExporting(); });
    EXPECT_EQ(c.progressText(), "保存しました: out.json");
    EXPECT_EQ(test::readText(out).rfind("{", 0), 0u);
}

// Saves the transcript, discards the controller and builds a new one, then checks that rows and
// the source path come back unchanged. Unparsable, newer-version and missing files each return an
// error and leave the loaded rows as they were.
TEST_F(ControllerOperationsTest, SavedTranscriptOpensBackAndABadOneChangesNothing) {
    auto& c = controller();
    const auto source = box.root() / "interview.wav";
    c.setSelectedURL(source);
    c.setSegments({row("P", "田中", 0, {0.5f, 0.25f}), row("Q", "佐藤", 3, {})});
    const auto file = box.root() / "interview.vorenta.json";
    ASSERT_EQ(c.saveTranscriptDocument(file), std::nullopt);
    const auto rows = c.segments();

    vm.reset();
    auto& reopened = controller();
    ASSERT_EQ(reopened.openTranscriptDocument(file), std::nullopt);
    EXPECT_EQ(reopened.segments(), rows);
    EXPECT_EQ(reopened.selectedURL(), source);

    const struct {
        const char* name;
        std::string text;
    } bad[] = {{"not json", "{{{"}, {"newer", R"({"format":"vorenta-transcript","version":99})"}};
    for (const auto& b : bad) {
        const auto path = box.root() / (std::string(b.name) + ".vorenta.json");
        test::writeText(path, b.text);
        const auto error = reopened.openTranscriptDocument(path);
        ASSERT_TRUE(error) << b.name;
        EXPECT_FALSE(error->empty());
        EXPECT_EQ(reopened.segments(), rows) << b.name;
    }
    EXPECT_TRUE(reopened.openTranscriptDocument(box.root() / "missing.vorenta.json"));
}

TEST_F(ControllerOperationsTest, ReexportOfASavedTranscriptStatesTheRecordedAudioFormat) {
    // The working copy of a 16 kHz source is gone; the document recorded its format.
    TranscriptDocument doc;
    doc.sourcePath = box.root() / "call.wav";
    // Points to a file that is never created, so after opening there is no working copy. The JSON
    // export then has to take its sample rate and duration from the recorded audioFormat and
    // totalAudioDuration.
    doc.preparedAudioPath = box.root() / "gone.m4a";
    doc.totalAudioDuration = 12.5;
    doc.audioFormat = AudioFormatInfo{16000, 1};
    doc.segments = {row("P", "田中", 0, {})};
    const auto file = box.root() / "call.vorenta.json";
    writeTranscriptDocument(file, doc);
    auto& c = controller();
    ASSERT_EQ(c.openTranscriptDocument(file), std::nullopt);
    EXPECT_FALSE(c.convertedAudioURL());
    const auto out = box.root() / "call.json";
    c.exportTranscript(ExportFormat::json, out);
    drainUntil([&] { return !c.isExporting(); });
    const std::string json = test::readText(out);
    EXPECT_NE(json.find("\"sample_rate\": 16000"), std::string::npos) << json.substr(0, 600);
    EXPECT_NE(json.find("\"duration\": 12.5"), std::string::npos);
    // Saving again keeps the recorded format.
    ASSERT_EQ(c.saveTranscriptDocument(file), std::nullopt);
    EXPECT_EQ(readTranscriptDocument(file).audioFormat->sampleRate, 16000);
}

// The confirm flag is plain state: ask raises it and dismiss lowers it. Dismissing does not mark
// the redownload complete.
TEST_F(ControllerOperationsTest, ModelRedownloadAlertsAreStateTheSettingsWindowAcknowledges) {
    auto& c = controller();
    EXPECT_FALSE(c.showModelRedownloadConfirm());
    c.askModelRedownload();
    EXPECT_TRUE(c.showModelRedownloadConfirm());
    c.dismissModelRedownloadConfirm();
    EXPECT_FALSE(c.showModelRedownloadConfirm());
    EXPECT_FALSE(c.showModelRedownloadComplete());
}

// Records the title and calling thread of each alert and answers 1 to every alert. This lets the
// test check where the controller shows its alerts.
class RecordingAlerts final : public UpdateAlerts {
public:
    std::vector<std::string> titles;
    std::vector<std::thread::id> threads;
    int showAlert(const UpdateAlert& alert) override {
        titles.push_back(alert.messageText);
        threads.push_back(std::this_thread::get_id());
        return 1;
    }
    void openAddress(const std::string&) override {}
};

// The feed's handler blocks until release is set. If checkForUpdates returns within 500 ms while
// the request is still unanswered, the fetch is running off the calling thread. The environment
// variable points the check at the loopback feed.
TEST_F(ControllerOperationsTest, UpdateCheckNeverBlocksTheOwnerThreadAndAlertsThere) {
    test::LoopbackServer feed;
    std::atomic<bool> release{false};
    feed.server().Get("/download/version.json", [&](const httplib::Request&, httplib::Response& r) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        r.set_content(R"({"version":"99.0.0","url":"https://example.org/dl"})", "application/json");
    });
    feed.start();
    setenv("VORENTA_UPDATE_SERVER", feed.url().c_str(), 1);
    auto& c = controller();
    RecordingAlerts alerts;
    const auto before = std::chrono::steady_clock::now();
    // false selects the check the user asks for. The later call passes true and is not started,
    // because this attempt was recorded.
    c.checkForUpdates(false, alerts);
    // The feed is still answering, yet the call is back.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    EXPECT_TRUE(c.isCheckingForUpdates());
    EXPECT_TRUE(alerts.titles.empty());
    release = true;
    drainUntil([&] { return !c.isCheckingForUpdates(); });
    ASSERT_EQ(alerts.titles, std::vector<std::string>{"新しいバージョンがあります"});
    EXPECT_EQ(alerts.threads[0], std::this_thread::get_id());
    // The automatic check right after is not due (the attempt was recorded).
    c.checkForUpdates(true, alerts);
    EXPECT_FALSE(c.isCheckingForUpdates());
    unsetenv("VORENTA_UPDATE_SERVER");
}

// The reader blocks until release, so request "a" is in flight when "b" replaces it. Only b's
// result, 0.5, may be delivered.
TEST(WaveformLoaderTest, OnlyTheNewestRequestIsDelivered) {
    QueueExecutor executor;
    std::atomic<bool> release{false};
    std::atomic<int> reads{0};
    WaveformLoader loader(executor, [&](const std::filesystem::path& f, int, double, double) {
        ++reads;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::vector<float>{f == "b" ? 0.5f : 0.25f};
    });
    std::vector<std::string> delivered;
    // The loop after this call waits until the reader has actually started on "a". Only then is
    // "a" a superseded read rather than one never begun.
    loader.load("a", 10, 0, 1, [&](std::vector<float>) { delivered.push_back("a"); });
    while (reads == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    loader.load("b", 10, 0, 1,
                [&](std::vector<float> p) { delivered.push_back("b" + std::to_string(p.at(0))); });
    release = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (delivered.empty() && std::chrono::steady_clock::now() < deadline)
        executor.runFor(std::chrono::milliseconds(5));
    // Gives the stale result of "a" time to be posted and dropped after "b" has been delivered.
    executor.runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(delivered, std::vector<std::string>{"b0.500000"});
    // A closed popover gets nothing.
    loader.load("a", 10, 0, 1, [&](std::vector<float>) { delivered.push_back("late"); });
    // A request cancelled before its read completes delivers nothing, so the count stays at the
    // single earlier delivery.
    loader.cancel();
    executor.runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(delivered.size(), 1u);
}

}  // namespace
}  // namespace vorenta
