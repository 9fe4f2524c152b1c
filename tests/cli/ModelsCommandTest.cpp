#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "RunProcess.h"
#include "Sandbox.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

// Runs vorenta-cli with the model server pointed at `server` (unset when empty).
test::ProcessResult models(const std::string& args, const std::string& server) {
    const std::string env = server.empty()
                                ? "env -u VORENTA_MODEL_SERVER "
                                : "VORENTA_MODEL_SERVER=" + test::shellQuote(server) + " ";
    return test::runProcess(env + VORENTA_CLI + std::string(" models ") + args);
}

// A model server in a folder: the diarization folder and one Whisper model.
std::string makeServer(const fs::path& root) {
    const fs::path diar = root / "diarmodels" / "Models" / "speaker-diarization";
    // The diarization engine's three parameter files.
    const std::vector<std::string> files = {"segmentation.json", "embedding.json",
                                            "clustering.json"};
    test::writeText(diar / "manifest.json", nlohmann::json{{"files", files}}.dump());
    for (const auto& f : files) test::writeText(diar / f, f);
    for (const char* model : {"large-v3", "large-v3-v20240930_626MB"}) {
        const fs::path folder = root / "whisper" / (std::string("openai_whisper-") + model);
        test::writeText(folder / "manifest.json", R"({"files": ["ggml-model.bin"]})");
        test::writeText(folder / "ggml-model.bin", "weights");
    }
    return "file://" + root.string();
}

TEST(ModelsCommandTest, DownloadsShowsAndDeletesTheModelFolders) {
    test::Sandbox box;
    const std::string server = makeServer(box.root() / "server");

    auto r = models("status", "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Whisper モデル large-v3-v20240930_626MB: なし"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("話者分離モデル: なし"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("未設定"), std::string::npos) << r.out;

    // No choice: both folders, the Whisper model of the settings ("apple" by default).
    r = models("download", server);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* k : {"(1/3)", "(2/3)", "(3/3)", "(1/1)"})
        EXPECT_NE(r.err.find(k), std::string::npos) << r.err;
    r = models("status", server);
    EXPECT_NE(r.out.find("Whisper モデル large-v3-v20240930_626MB: あり"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("話者分離モデル: あり"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(server), std::string::npos) << r.out;

    r = models("download --whisper large-v3", server);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("(1/3)"), std::string::npos) << r.err;
    ASSERT_EQ(
        test::runProcess(std::string(VORENTA_CLI) + " settings set whisperModel large-v3").status,
        0);
    EXPECT_NE(models("status", "").out.find("Whisper モデル large-v3: あり"), std::string::npos);

    r = models("delete --diarization", "");
    ASSERT_EQ(r.status, 0) << r.err;
    r = models("status", "");
    EXPECT_NE(r.out.find("Whisper モデル large-v3: あり"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("話者分離モデル: なし"), std::string::npos) << r.out;
    r = models("delete", "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(models("status", "").out.find("Whisper モデル large-v3: なし"), std::string::npos);
}

TEST(ModelsCommandTest, RefusesBadCommandLinesAndReportsFailures) {
    test::Sandbox box;
    const std::string server = makeServer(box.root() / "server");
    struct Case {
        const char* args;
        std::string server;
        int status;
        const char* words;
    } cases[] = {
        {"", server, 2, "使い方"},
        {"fetch", server, 2, "使い方"},
        {"download --whisper", server, 2, "使い方"},
        {"delete --all", server, 2, "使い方"},
        {"download --whisper large-v3", "", 1, "VORENTA_MODEL_SERVER"},
        {"download --whisper no-such-model", server, 1, "ファイルを読み込めません"},
        {"download --whisper ../../escape", server, 1, "モデル名が正しくありません"},
    };
    for (const auto& c : cases) {
        auto r = models(c.args, c.server);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find("エラー: "), std::string::npos) << c.args;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << c.args << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(box.documents() / "vorenta"));
}

}  // namespace
}  // namespace vorenta
