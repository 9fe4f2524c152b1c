/*
 * Drives ModelRedownloadFlow against a loopback ModelServer that plays both the configured model
 * server and the built-in source, with Recorder hooks capturing every overlay state and every
 * rebuild or wait. The fixture publishes a diarization folder and a Whisper folder and seeds a
 * "stale" file in each local folder, so a test can tell a replaced folder from one left alone.
 * Further tests cover model folder status, ModelSourceConfig validation and the remote addresses
 * built from a configuration.
 */
#include "engines/models/ModelRedownloadFlow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "ModelServer.h"
#include "Sandbox.h"
#include "TinyWhisperModel.h"
#include "engines/models/DownloadError.h"
#include "engines/models/ModelFolders.h"
#include "engines/models/ModelInstall.h"
#include "engines/models/WhisperModelSource.h"
#include "platform/Error.h"

namespace vorenta::models {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Messages = std::vector<std::string>;

// The path under the default host where the built-in source keeps single model files; tests serve
// it and match requests against it.
const std::string kDefaultSourcePath = "/ggerganov/whisper.cpp/resolve/main/";

// Serves one model folder: a manifest and its files, each file's content naming itself.
void publishFolder(test::ModelServer& server, const std::string& base,
                   const std::vector<std::string>& files) {
    // Each file's body is "new " plus its name, so a test can tell freshly downloaded content from
    // what was there before.
    server.put(base + "/manifest.json", nlohmann::json{{"files", files}}.dump());
    for (const auto& f : files) server.put(base + "/" + f, "new " + f);
}

// Records everything the flow shows and does.
struct Recorder {
    // Every overlay state the flow reports, in order.
    std::vector<ModelOverlayState> states;
    std::vector<std::string> events;  // "diarizer", "transcriber", "wait <ms>"

    ModelRedownloadFlow::Hooks hooks() {
        ModelRedownloadFlow::Hooks h;
        // Each hook only records, so a test sees exactly what the flow showed and in which order.
        h.overlayChanged = [this](const ModelOverlayState& s) { states.push_back(s); };
        h.rebuildDiarizer = [this] { events.push_back("diarizer"); };
        // The event is recorded before the throw, so tests see the rebuild was attempted even
        // though construction fails.
        h.rebuildTranscriber = [this] {
            events.push_back("transcriber");
            throw std::runtime_error("engine construction failed");  // must be swallowed
        };
        // Waiting is recorded instead of slept, keeping tests fast while letting one check the
        // 2000ms delay.
        h.wait = [this](std::chrono::milliseconds d) {
            events.push_back("wait " + std::to_string(d.count()));
        };
        return h;
    }
    // The distinct messages in the order shown.
    Messages messages() const {
        Messages m;
        for (const auto& s : states)
            if (m.empty() || m.back() != s.modelDownloadingMessage)
                m.push_back(s.modelDownloadingMessage);
        return m;
    }
};

// The names come from the code under test; the first test asserts there are three.
const std::vector<std::string> kDiarizationFiles = diarizationModelFileNames();
const std::vector<std::string> kWhisperFiles = {"ggml-model.bin", "config/tokenizer.json"};
// The folder name the "apple" choice resolves to, as ModelFoldersTest checks.
const std::string kAppleModel = "large-v3-v20240930_626MB";

class RedownloadFlowTest : public ::testing::Test {
protected:
    // Runs before every test, after box_ and server_ are constructed.
    RedownloadFlowTest() {
        // The model server and the built-in source both point at the loopback server: nothing
        // here reaches the internet.
        source_.modelServer = server_.url();
        source_.defaultHost = server_.url();
        publishFolder(server_, "/diarmodels/Models/speaker-diarization", kDiarizationFiles);
        publishFolder(server_, "/whisper/openai_whisper-" + kAppleModel, kWhisperFiles);
        // The Whisper folder holds a model that loads.
        server_.put("/whisper/openai_whisper-" + kAppleModel + "/ggml-model.bin",
                    test::tinyWhisperModel());
        // What the user had before: a stale extra file in each folder.
        test::writeText(diarizationModelFolder() / "stale", "old");
        test::writeText(whisperModelFolder(kAppleModel) / "stale", "old");
    }

    ModelRedownloadFlow flow(Recorder& r) {
        // Every flow gets its own downloader with the same short limits the downloader tests use.
        return ModelRedownloadFlow(r.hooks(), source_, CloudflareModelDownloader({2.0, 2.0, 2.0}));
    }

    test::Sandbox box_;
    test::ModelServer server_;
    ModelSourceConfig source_;
};

TEST_F(RedownloadFlowTest, MessagesAndWorkFollowTheChosenFolders) {
    // The last state every successful run must end with.
    const ModelOverlayState complete{false, "", true};
    ASSERT_EQ(kDiarizationFiles.size(), 3u);  // the messages below count three files
    struct Case {
        bool diarization, whisper;
        Messages messages;
        std::vector<std::string> events;
    } cases[] = {
        {true,
         true,
         {"モデルを削除中…", "ダウンロード中(1/2)…", "ダウンロード中(1/2) (1/3)",
          "ダウンロード中(1/2) (2/3)", "ダウンロード中(1/2) (3/3)", "モデルキャッシュ生成中…",
          "ダウンロード中(2/2)…", "ダウンロード中(2/2) (1/2)", "ダウンロード中(2/2) (2/2)",
          "モデルキャッシュ生成中…", ""},
         {"diarizer", "transcriber"}},
        {true,
         false,
         {"モデルを削除中…", "ダウンロード中(1/2)…", "ダウンロード中(1/2) (1/3)",
          "ダウンロード中(1/2) (2/3)", "ダウンロード中(1/2) (3/3)", "モデルキャッシュ生成中…", ""},
         {"diarizer"}},
        {false,
         true,
         {"モデルを削除中…", "ダウンロード中(2/2)…", "ダウンロード中(2/2) (1/2)",
          "ダウンロード中(2/2) (2/2)", "モデルキャッシュ生成中…", ""},
         {"transcriber"}},
        {false, false, {"モデルを削除中…", ""}, {}},
    };
    // One flow for every case, as the controller keeps one: a finished run must not leak its
    // "complete" flag into the next run's first report.
    Recorder r;
    // A single flow is reused across cases, as the comment above requires.
    ModelRedownloadFlow shared = flow(r);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.diarization) + std::to_string(c.whisper));
        // The stale files are written back each case, since the previous case may have replaced a
        // folder and removed them.
        test::writeText(diarizationModelFolder() / "stale", "old");
        test::writeText(whisperModelFolder(kAppleModel) / "stale", "old");
        // The hooks captured this Recorder's address, so it is reset in place rather than replaced
        // by a new object.
        r = {};
        shared.run(c.diarization, c.whisper, "apple");
        EXPECT_EQ(r.messages(), c.messages);
        EXPECT_EQ(r.events, c.events);
        ASSERT_FALSE(r.states.empty());
        EXPECT_TRUE(r.states.front().showModelDownloading);
        EXPECT_FALSE(r.states.front().showModelRedownloadComplete);
        // The run ends in the complete state whatever was chosen, including nothing.
        EXPECT_EQ(r.states.back(), complete);
        // A chosen folder was replaced (the stale file is gone); the other one was left alone.
        EXPECT_EQ(fs::exists(diarizationModelFolder() / "stale"), !c.diarization);
        EXPECT_EQ(fs::exists(whisperModelFolder(kAppleModel) / "stale"), !c.whisper);
        if (c.diarization) {
            EXPECT_TRUE(isDiarizationModelPresent());
            EXPECT_EQ(test::readText(diarizationModelFolder() / kDiarizationFiles.back()),
                      "new " + kDiarizationFiles.back());
        }
        if (c.whisper) {
            EXPECT_EQ(test::readText(whisperModelFolder(kAppleModel) / "config/tokenizer.json"),
                      "new config/tokenizer.json");
        }
    }
}

// When a download fails the flow shows a fallback message ("1a/2" or "2a/2"), removes what
// arrived, still rebuilds both engines and still ends as complete.
TEST_F(RedownloadFlowTest, FailedDownloadsSwitchToTheFallbackMessagesAndClearWhatArrived) {
    // The diarization folder lacks its last file on the server; no Whisper folder exists there.
    server_.serve("/diarmodels/Models/speaker-diarization/" + kDiarizationFiles.back(), {"", 404});
    Recorder r;
    // "large-v3" has no folder on the server, so the Whisper download fails as well.
    flow(r).run(true, true, "large-v3");
    const Messages m = r.messages();
    EXPECT_NE(std::find(m.begin(), m.end(), "ダウンロード中(1a/2)…"), m.end());
    EXPECT_NE(std::find(m.begin(), m.end(), "ダウンロード中(2a/2)…"), m.end());
    EXPECT_EQ(m.back(), "");
    EXPECT_EQ(r.events, (std::vector<std::string>{"diarizer", "transcriber"}));
    EXPECT_TRUE(r.states.back().showModelRedownloadComplete);
    // Neither folder is left, not even partly filled.
    EXPECT_FALSE(fs::exists(diarizationModelFolder()));
    EXPECT_FALSE(fs::exists(whisperModelFolder("large-v3")));
    // The "apple" folder was not the chosen model and stays.
    EXPECT_TRUE(fs::exists(whisperModelFolder(kAppleModel) / "stale"));
}

// Without a model server diarization cannot download and falls back, while Whisper fetches one
// mapped file from the built-in source.
TEST_F(RedownloadFlowTest, WithoutAServerDiarizationFallsBackAndWhisperUsesTheBuiltInSource) {
    source_.modelServer.clear();
    struct Case {
        const char* name;
        bool served;
        std::string whisperOutcome;
    } cases[] = {
        {"built-in source has the file", true, "ダウンロード中(2/2) (1/1)"},
        {"built-in source answers 404", false, "ダウンロード中(2a/2)…"},
    };
    for (const auto& c : cases) {
        if (c.served)
            server_.put(kDefaultSourcePath + "ggml-large-v3-turbo-q5_0.bin",
                        test::tinyWhisperModel());
        else
            server_.serve(kDefaultSourcePath + "ggml-large-v3-turbo-q5_0.bin", {"", 404});
        Recorder r;
        flow(r).run(true, true, "apple");
        const Messages m = r.messages();
        // The diarization part always fails first, then the cache message follows.
        EXPECT_EQ(std::vector<std::string>(m.begin(), m.begin() + 4),
                  (Messages{"モデルを削除中…", "ダウンロード中(1/2)…", "ダウンロード中(1a/2)…",
                            "モデルキャッシュ生成中…"}))
            << c.name;
        EXPECT_NE(std::find(m.begin(), m.end(), c.whisperOutcome), m.end()) << c.name;
        // The Whisper model is present only when the built-in source served the file.
        EXPECT_EQ(isWhisperModelPresent(kAppleModel), c.served) << c.name;
        // The only request went to the built-in source's file of the mapped name.
        for (const auto& path : server_.requests())
            EXPECT_EQ(path, kDefaultSourcePath + "ggml-large-v3-turbo-q5_0.bin");
    }
}

TEST_F(RedownloadFlowTest, CancellingStopsTheFlowWithoutRebuildingOrCompleting) {
    server_.serve("/whisper/openai_whisper-" + kAppleModel + "/ggml-model.bin",
                  {"", 200, 0ms, 5000ms});
    std::atomic<bool> cancel{false};
    Recorder r;
    auto hooks = r.hooks();
    hooks.cancel = &cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // The flow must stop within 1500ms of starting although the slow file would take 5000ms.
    ModelRedownloadFlow(hooks, source_, CloudflareModelDownloader({2.0, 2.0, 10.0}))
        .run(false, true, "apple");
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    // A cancelled run rebuilds no engine.
    EXPECT_TRUE(r.events.empty());
    EXPECT_FALSE(r.states.back().showModelDownloading);
    EXPECT_FALSE(r.states.back().showModelRedownloadComplete);
    EXPECT_FALSE(isWhisperModelPresent(kAppleModel));
    // The chosen folder was removed before the download and is not recreated half-filled.
    EXPECT_FALSE(fs::exists(whisperModelFolder(kAppleModel)));
}

TEST_F(RedownloadFlowTest, FailedDeletionIsShownForTwoSecondsAndEndsTheFlow) {
    Recorder r;
    auto hooks = r.hooks();
    // Deleting the Whisper folder fails; any other folder is deleted normally.
    hooks.removeFolder = [](const fs::path& p) {
        if (p == whisperModelFolder(kAppleModel))
            throw VorentaError("FileDelete", 13, "アクセス権がありません");
        fs::remove_all(p);
    };
    ModelRedownloadFlow(hooks, source_).run(true, true, "apple");
    // The failure message carries the error's own description after the fixed prefix.
    EXPECT_EQ(r.messages(),
              (Messages{"モデルを削除中…", "削除に失敗しました: アクセス権がありません"}));
    // The message is held for 2000ms through the wait hook, then the flow ends without rebuilding
    // anything.
    EXPECT_EQ(r.events, (std::vector<std::string>{"wait 2000"}));
    EXPECT_FALSE(r.states.back().showModelDownloading);
    EXPECT_FALSE(r.states.back().showModelRedownloadComplete);
    // The flow stops before any download request is made.
    EXPECT_TRUE(server_.requests().empty());
}

// runIfModelsMissing downloads only folders that are not present and reports whether it ran.
TEST_F(RedownloadFlowTest, StartupCheckFetchesOnlyWhatIsMissing) {
    // The Whisper model loads; the diarization folder holds one of its files.
    test::writeTinyWhisperModel(whisperModelFolder(kAppleModel) / "ggml-model.bin");
    // A diarization folder holding one of its files counts as incomplete, not as built-in.
    fs::remove_all(diarizationModelFolder());
    test::writeText(diarizationModelFolder() / kDiarizationFiles.front(), "x");
    Recorder r;
    // Only diarization is fetched, so only its engine is rebuilt and the Whisper folder keeps its
    // stale file.
    EXPECT_TRUE(flow(r).runIfModelsMissing("apple"));
    EXPECT_EQ(r.events, (std::vector<std::string>{"diarizer"}));
    EXPECT_TRUE(isDiarizationModelPresent());
    EXPECT_TRUE(fs::exists(whisperModelFolder(kAppleModel) / "stale"));

    Recorder again;
    // Once nothing is missing the check returns false and shows no overlay at all.
    EXPECT_FALSE(flow(again).runIfModelsMissing("apple"));
    EXPECT_TRUE(again.states.empty());
}

TEST(ModelFoldersTest, StatusTellsPresentIncompleteMissingAndBuiltIn) {
    test::Sandbox box;
    EXPECT_EQ(whisperModelName("apple"), kAppleModel);
    EXPECT_EQ(whisperModelName("large-v3"), "large-v3");
    // A Whisper folder is the cache folder joined with "openai_whisper-" and the model name.
    EXPECT_EQ(whisperModelFolder("tiny").parent_path(), whisperModelCacheFolder());
    EXPECT_EQ(whisperModelFolder("tiny").filename(), "openai_whisper-tiny");
    // Whisper models under Documents, diarization parameters under the data folder.
    EXPECT_EQ(whisperModelCacheFolder().string().rfind(box.documents().string() + "/", 0), 0u);
    EXPECT_EQ(diarizationModelFolder().string().rfind((box.data() / "vorenta").string() + "/", 0),
              0u);

    const fs::path folder = whisperModelFolder(kAppleModel);
    const std::string model = test::tinyWhisperModel();
    struct Case {
        const char* name;
        std::function<void()> prepare;
        ModelPresence presence;
    } whisperCases[] = {
        {"nothing", [] {}, ModelPresence::missing},
        {"empty folder", [&] { fs::create_directories(folder); }, ModelPresence::incomplete},
        {"not a ggml file", [&] { test::writeText(folder / "ggml-model.bin", "<html>"); },
         ModelPresence::incomplete},
        {"cut short",
         [&] { test::writeText(folder / "ggml-model.bin", model.substr(0, model.size() / 2)); },
         ModelPresence::incomplete},
        {"an interrupted download beside it",
         [&] {
             // Only a partial file in the staging folder counts as incomplete, not missing.
             test::writeText(
                 CloudflareModelDownloader::stagingFolder(folder) / "ggml-model.bin.vorenta-part",
                 model.substr(0, 1000));
         },
         ModelPresence::incomplete},
        {"loads", [&] { test::writeTinyWhisperModel(folder / "ggml-model.bin"); },
         ModelPresence::present},
    };
    for (const auto& c : whisperCases) {
        // Each case starts from an empty cache folder.
        fs::remove_all(whisperModelCacheFolder());
        c.prepare();
        const ModelStatus s = whisperModelStatus(kAppleModel);
        EXPECT_EQ(s.presence, c.presence) << c.name;
        EXPECT_EQ(s.folder, folder);
        // Any Whisper state other than present makes the model count as missing.
        EXPECT_EQ(findMissingModels("apple").whisper, c.presence != ModelPresence::present)
            << c.name;
        if (c.presence == ModelPresence::incomplete) {
            // An incomplete model always comes with a description of its problem.
            EXPECT_FALSE(s.problem.empty()) << c.name;
        }
        if (c.presence == ModelPresence::present) {
            // A present model reports its file's size.
            EXPECT_EQ(s.bytes, model.size());
        }
    }

    // Diarization: no files is the built-in parameters, not a missing model.
    EXPECT_EQ(diarizationModelStatus().presence, ModelPresence::builtIn);
    EXPECT_FALSE(findMissingModels("apple").diarization);
    // One diarization file out of three makes the folder incomplete, which does count as missing.
    test::writeText(diarizationModelFolder() / kDiarizationFiles.front(), "x");
    EXPECT_EQ(diarizationModelStatus().presence, ModelPresence::incomplete);
    EXPECT_TRUE(findMissingModels("apple").diarization);
    // With every listed file present, nothing at all is missing.
    for (const auto& f : kDiarizationFiles) test::writeText(diarizationModelFolder() / f, "x");
    EXPECT_EQ(diarizationModelStatus().presence, ModelPresence::present);
    EXPECT_FALSE(findMissingModels("apple").any());

    // A model name cannot climb out of the cache folder.
    for (const char* bad : {"", "../x", "a/../../b", "a\\b"})
        EXPECT_THROW(whisperModelFolder(bad), VorentaError) << bad;
}

TEST(ModelSourceConfigTest, AddressesThatCannotWorkAreRefusedWithTheReason) {
    struct Case {
        std::string server, host;
        const char* words;  // in the description; empty: valid
    } cases[] = {
        {"", kDefaultModelHost, ""},
        {"https://models.example/", kDefaultModelHost, ""},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8081", ""},
        {"file:///srv/models", "file:///srv/mirror/", ""},
        {"FILE:///srv/models", "HTTPS://mirror.example", ""},
        {"models.example", kDefaultModelHost, "モデルサーバーのアドレス \"models.example\""},
        {"/srv/models", kDefaultModelHost, "モデルサーバーのアドレス"},
        {"file://srv/models", kDefaultModelHost, "モデルサーバーのアドレス"},
        {"file://", kDefaultModelHost, "モデルサーバーのアドレス"},
        {"ftp://models.example", kDefaultModelHost, "モデルサーバーのアドレス"},
        {"https://", kDefaultModelHost, "モデルサーバーのアドレス"},
        {"https://models.example/a b", kDefaultModelHost, "モデルサーバーのアドレス"},
        {"/", kDefaultModelHost, "モデルサーバーのアドレス"},
        {"", "", "既定の取得元のホスト"},
        {"", "huggingface.co", "既定の取得元のホスト \"huggingface.co\""},
        {"", "file:relative/mirror", "既定の取得元のホスト"},
        {"https://models.example", "javascript:alert(1)", "既定の取得元のホスト"},
    };
    for (const auto& c : cases) {
        const ModelSourceConfig config{c.server, c.host};
        // An empty words string marks a configuration that must validate.
        if (!*c.words) {
            EXPECT_NO_THROW(config.validate()) << c.server << " " << c.host;
            continue;
        }
        try {
            config.validate();
            ADD_FAILURE() << "accepted " << c.server << " " << c.host;
        } catch (const DownloadError& e) {
            EXPECT_EQ(e.kind(), DownloadError::Kind::invalidSource);
            EXPECT_NE(e.description().find(c.words), std::string::npos) << e.description();
            // Every refusal also names the three accepted address forms.
            EXPECT_NE(e.description().find("http://、https:// または file:///"), std::string::npos)
                << e.description();
        }
    }
}

TEST(ModelSourceConfigTest, AddressesAndSourcesFollowTheConfiguration) {
    {
        const ModelSourceConfig none;
        EXPECT_FALSE(none.hasModelServer());
        EXPECT_THROW(none.modelServerAddress(), DownloadError);
        // The default host is used without a trailing slash.
        EXPECT_EQ(none.defaultHostAddress(), "https://huggingface.co");
        // Without a server: the built-in source's file, under the default host.
        const ModelSource s = whisperModelSource("large-v3", {"", "http://mirror.example//"});
        EXPECT_EQ(s.base, "http://mirror.example/ggerganov/whisper.cpp/resolve/main");
        ASSERT_TRUE(s.manifest.has_value());
        EXPECT_EQ(s.manifest->files, std::vector<std::string>{"ggml-large-v3.bin"});
        // "tiny" has no built-in file, so without a server it cannot be downloaded.
        EXPECT_THROW(whisperModelSource("tiny", none), DownloadError);
        EXPECT_FALSE(isWhisperModelDownloadable("tiny", none));
        EXPECT_TRUE(isWhisperModelDownloadable("large-v3", none));
    }
    const ModelSourceConfig server{"https://models.example/", kDefaultModelHost};
    EXPECT_TRUE(server.hasModelServer());
    // The trailing slash of the configured server is dropped.
    EXPECT_EQ(server.modelServerAddress(), "https://models.example");
    EXPECT_EQ(whisperRemoteBase(server.modelServerAddress(), "tiny"),
              "https://models.example/whisper/openai_whisper-tiny");
    EXPECT_EQ(diarizationRemoteBase(server.modelServerAddress()),
              "https://models.example/diarmodels/Models/speaker-diarization");
    // A server is taken to offer any name, with its own manifest.
    const ModelSource s = whisperModelSource("tiny", server);
    EXPECT_EQ(s.base, "https://models.example/whisper/openai_whisper-tiny");
    // With a server no manifest is built in, so the server's own manifest is fetched.
    EXPECT_FALSE(s.manifest.has_value());
    EXPECT_TRUE(isWhisperModelDownloadable("tiny", server));
}

// An invalid source is refused before any request, and the existing folders with their stale files
// remain.
TEST_F(RedownloadFlowTest, DownloadsRefuseASourceThatCannotWorkBeforeAnyRequest) {
    const ModelSourceConfig bad{"models.example", server_.url()};
    EXPECT_THROW(downloadWhisperModel(kAppleModel, bad), DownloadError);
    EXPECT_THROW(downloadDiarizationModel(bad), DownloadError);
    EXPECT_TRUE(server_.requests().empty());
    // What the user had stays.
    EXPECT_TRUE(fs::exists(whisperModelFolder(kAppleModel) / "stale"));
    EXPECT_TRUE(fs::exists(diarizationModelFolder() / "stale"));
}

}  // namespace
}  // namespace vorenta::models
