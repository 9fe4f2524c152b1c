#include <gtest/gtest.h>

#include "RunFakes.h"
#include "Sandbox.h"
#include "core/Executor.h"
#include "core/TranscriptionViewModel.h"
#include "engines/models/ModelFolders.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

// Records every overlay state the controller publishes, on the owner thread.
struct OverlayRecorder final : TranscriptionObserver {
    TranscriptionViewModel* vm = nullptr;
    std::vector<models::ModelOverlayState> states;
    void publishedChanged(PublishedProperty p) override {
        if (p == PublishedProperty::modelOverlay) states.push_back(vm->modelOverlay());
    }
};

struct ControllerHarness {
    test::Sandbox box;
    // No model server: the built-in source (the sandbox's missing folder) and parameters serve.
    test::ScopedEnv noServer{"VORENTA_MODEL_SERVER", ""};
    QueueExecutor executor;
    std::shared_ptr<test::FakeEngineFactory> engines = std::make_shared<test::FakeEngineFactory>();
    std::unique_ptr<TranscriptionViewModel> vm;
    OverlayRecorder recorder;

    ControllerHarness() {
        ViewModelDependencies deps{executor,
                                   {nullptr, engines, nullptr},
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   TranscriptionSettings{},
                                   box.root() / "no_cohort.json"};
        vm = std::make_unique<TranscriptionViewModel>(std::move(deps), nullptr, nullptr);
        recorder.vm = vm.get();
        vm->addObserver(&recorder);
    }

    // Drains the owner thread's queue until the engines are back from the worker.
    void waitForEngines() {
        for (int i = 0; i < 600 && !vm->engines(); ++i)
            executor.runFor(std::chrono::milliseconds(50));
        executor.runPending();
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> m;
        for (const auto& s : recorder.states)
            if (m.empty() || m.back() != s.modelDownloadingMessage)
                m.push_back(s.modelDownloadingMessage);
        return m;
    }
};

TEST(ModelManagementTest, RedownloadShowsEveryStepRebuildsOnceAndGivesTheEnginesBack) {
    ControllerHarness h;
    // An old model folder is deleted first; with no server configured nothing new arrives.
    const fs::path folder = models::diarizationModelFolder();
    test::writeText(folder / "embedding.json", "{}");
    h.vm->redownloadModels(/*diarization=*/true, /*whisper=*/false);
    // While the flow runs nothing else may start: the engines are with the worker.
    EXPECT_EQ(h.vm->engines(), nullptr);
    h.waitForEngines();
    ASSERT_NE(h.vm->engines(), nullptr);

    const std::vector<std::string> expected = {"モデルを削除中…", "ダウンロード中(1/2)…",
                                               "ダウンロード中(1a/2)…", "モデルキャッシュ生成中…",
                                               ""};
    EXPECT_EQ(h.messages(), expected);
    ASSERT_FALSE(h.recorder.states.empty());
    EXPECT_TRUE(h.recorder.states.front().showModelDownloading);
    EXPECT_FALSE(h.vm->modelOverlay().showModelDownloading);
    EXPECT_TRUE(h.vm->modelOverlay().showModelRedownloadComplete);
    EXPECT_FALSE(fs::exists(folder / "embedding.json"));
    // The diarizer was built once on the new models and released again; no transcriber.
    EXPECT_EQ(h.engines->log->diarizersMade, 1);
    EXPECT_EQ(h.engines->log->transcribersMade, 0);
    EXPECT_EQ(h.engines->log->liveDiarizers, 0);
    EXPECT_TRUE(isPlaceholder(*h.vm->engines()->diarizer));
    EXPECT_TRUE(isPlaceholder(*h.vm->engines()->transcriber));
}

TEST(ModelManagementTest, StartUpCheckFetchesOnlyWhatIsMissing) {
    ControllerHarness h;
    // A fresh machine: the Whisper model is missing; the diarization engine's built-in
    // parameters need no download.
    ASSERT_TRUE(h.vm->downloadMissingModels());
    h.waitForEngines();
    const auto m = h.messages();
    EXPECT_EQ(std::find(m.begin(), m.end(), "ダウンロード中(1/2)…"), m.end());
    EXPECT_NE(std::find(m.begin(), m.end(), "ダウンロード中(2/2)…"), m.end());
    EXPECT_TRUE(h.vm->modelOverlay().showModelRedownloadComplete);
    EXPECT_EQ(h.engines->log->diarizersMade, 0);
    EXPECT_EQ(h.engines->log->transcribersMade, 1);
    EXPECT_LE(h.engines->log->maxLive, 1);
}

TEST(ModelManagementTest, AModelSourceThatCannotWorkIsReportedAndNothingIsDeleted) {
    struct Case {
        const char* variable;
        const char* value;
    } cases[] = {
        {"VORENTA_MODEL_SERVER", "models.example"},
        {"VORENTA_DEFAULT_MODEL_HOST", "file://relative/mirror"},
    };
    for (const auto& c : cases) {
        ControllerHarness h;
        test::ScopedEnv bad(c.variable, c.value);
        const fs::path folder = models::diarizationModelFolder();
        test::writeText(folder / "embedding.json", "{}");
        EXPECT_FALSE(h.vm->redownloadModels(/*diarization=*/true, /*whisper=*/true));
        // The start-up check says so too (the Whisper model is missing here).
        EXPECT_FALSE(h.vm->downloadMissingModels());
        // Refused on the spot: no worker took the engines, no overlay appeared.
        ASSERT_NE(h.vm->engines(), nullptr) << c.variable;
        h.executor.runPending();
        EXPECT_TRUE(h.recorder.states.empty()) << c.variable;
        EXPECT_EQ(h.vm->progressText().rfind("エラー: 環境変数 " + std::string(c.variable), 0), 0u)
            << h.vm->progressText();
        EXPECT_NE(h.vm->progressText().find(c.value), std::string::npos) << h.vm->progressText();
        EXPECT_TRUE(fs::exists(folder / "embedding.json")) << c.variable;
        EXPECT_EQ(h.engines->log->diarizersMade + h.engines->log->transcribersMade, 0);
        // Once the value is mended the same request runs.
        test::ScopedEnv mended(c.variable, "");
        EXPECT_TRUE(h.vm->redownloadModels(true, false));
        h.waitForEngines();
        EXPECT_FALSE(fs::exists(folder / "embedding.json")) << c.variable;
        EXPECT_TRUE(h.vm->modelOverlay().showModelRedownloadComplete) << c.variable;
    }
}

}  // namespace
}  // namespace vorenta
