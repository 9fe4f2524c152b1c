#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "RunProcess.h"
#include "Sandbox.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

// Runs vorenta-cli with the model server pointed at `server` (unset when empty) and the
// built-in source's host at `defaultHost` (a local folder: nothing here reaches the internet).
test::ProcessResult models(const std::string& args, const std::string& server,
                           const std::string& defaultHost) {
    std::string env = server.empty() ? "env -u VORENTA_MODEL_SERVER "
                                     : "env VORENTA_MODEL_SERVER=" + test::shellQuote(server) + " ";
    env += "VORENTA_DEFAULT_MODEL_HOST=" + test::shellQuote(defaultHost) + " ";
    return test::runProcess(env + VORENTA_CLI + std::string(" models ") + args);
}

// A small Whisper model that loads (written by tools/whisper-synth).
void writeModel(const fs::path& file) {
    fs::create_directories(file.parent_path());
    const auto tool = test::sourceDir() / "tools" / "whisper-synth" / "whisper_synth.py";
    const auto r =
        test::runProcess("/usr/bin/python3 " + test::shellQuote(tool.string()) + " " +
                         test::shellQuote(file.string()) + " --layers 1 --state 32 --heads 2");
    ASSERT_EQ(r.status, 0) << r.err;
}

// A model server in a folder (the diarization folder and both Whisper models), and a stand-in
// for the built-in source with the same layout as the public one.
struct Sources {
    std::string server, defaultHost;
    fs::path model;  // a loadable ggml file
};

Sources makeSources(const fs::path& root) {
    Sources s;
    const fs::path diar = root / "server" / "diarmodels" / "Models" / "speaker-diarization";
    // The diarization engine's three parameter files.
    const std::vector<std::string> files = {"segmentation.json", "embedding.json",
                                            "clustering.json"};
    test::writeText(diar / "manifest.json", nlohmann::json{{"files", files}}.dump());
    for (const auto& f : files) test::writeText(diar / f, f);
    s.model = root / "model.bin";
    writeModel(s.model);
    for (const char* model : {"large-v3", "large-v3-v20240930_626MB"}) {
        const fs::path folder =
            root / "server" / "whisper" / (std::string("openai_whisper-") + model);
        test::writeText(folder / "manifest.json", R"({"files": ["ggml-model.bin"]})");
        fs::copy_file(s.model, folder / "ggml-model.bin");
    }
    const fs::path repository = root / "hub" / "ggerganov" / "whisper.cpp" / "resolve" / "main";
    fs::create_directories(repository);
    fs::copy_file(s.model, repository / "ggml-large-v3-turbo-q5_0.bin");
    s.server = "file://" + (root / "server").string();
    s.defaultHost = "file://" + (root / "hub").string();
    return s;
}

bool has(const std::string& text, const std::string& words) {
    return text.find(words) != std::string::npos;
}

TEST(ModelsCommandTest, FetchesFromTheBuiltInSourceOrAServerAndTellsTheTruth) {
    test::Sandbox box;
    const Sources src = makeSources(box.root());
    const std::string apple = "Whisper モデル large-v3-v20240930_626MB (設定中)";

    auto r = models("status", "", src.defaultHost);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, apple + ": なし")) << r.out;
    // The built-in diarization parameters work: present, not missing.
    EXPECT_TRUE(has(r.out, "話者分離モデル: 内蔵")) << r.out;
    EXPECT_TRUE(
        has(r.out, "取得元: " + src.defaultHost + "/ggerganov/whisper.cpp/resolve/main (既定)"))
        << r.out;

    // No server: the settings' model from the built-in source, with bytes and rate shown.
    r = models("download", "", src.defaultHost);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "MB")) << r.err;
    EXPECT_TRUE(has(r.err, "(100%)")) << r.err;
    r = models("status", "", src.defaultHost);
    EXPECT_TRUE(has(r.out, apple + ": あり")) << r.out;
    EXPECT_TRUE(has(r.out, "openai_whisper-large-v3-v20240930_626MB")) << r.out;
    // The built-in source has no diarization parameters: they stay built in.
    EXPECT_TRUE(has(r.out, "話者分離モデル: 内蔵")) << r.out;

    // A configured server serves both kinds.
    r = models("download --whisper large-v3 --diarization", src.server, src.defaultHost);
    ASSERT_EQ(r.status, 0) << r.err;
    r = models("status", src.server, src.defaultHost);
    EXPECT_TRUE(has(r.out, "Whisper モデル large-v3: あり")) << r.out;
    EXPECT_TRUE(has(r.out, "話者分離モデル: あり")) << r.out;
    EXPECT_TRUE(has(r.out, "取得元: " + src.server + " (VORENTA_MODEL_SERVER)")) << r.out;

    // An interrupted download shows as incomplete, and delete clears it too.
    ASSERT_EQ(models("delete --whisper", "", src.defaultHost).status, 0);
    const fs::path staging = box.documents() / "vorenta" / "models" / "whisper" /
                             ".openai_whisper-large-v3-v20240930_626MB.partial";
    test::writeText(staging / "ggml-large-v3-turbo-q5_0.bin.vorenta-part", "half");
    EXPECT_TRUE(has(models("status", "", src.defaultHost).out, apple + ": 不完全"));
    ASSERT_EQ(models("delete --whisper", "", src.defaultHost).status, 0);
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_TRUE(has(models("status", "", src.defaultHost).out, apple + ": なし"));
}

TEST(ModelsCommandTest, ImportChecksTheFileBeforeReplacingAnything) {
    test::Sandbox box;
    const Sources src = makeSources(box.root());
    auto r = models("import " + test::shellQuote(src.model.string()) + " --whisper large-v3", "",
                    src.defaultHost);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "取り込みました")) << r.out;
    const fs::path installed =
        box.documents() / "vorenta" / "models" / "whisper" / "openai_whisper-large-v3";
    const auto size = fs::file_size(installed / "ggml-model.bin");

    test::writeText(box.root() / "page.html", "<html>not a model</html>");
    std::string cut;
    {
        std::ifstream in(src.model, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        cut = ss.str().substr(0, ss.str().size() / 2);
    }
    test::writeText(box.root() / "cut.bin", cut);
    struct Case {
        std::string file;
        const char* words;
    } cases[] = {
        {(box.root() / "page.html").string(), "形式が正しくありません"},
        {(box.root() / "cut.bin").string(), "途中で切れています"},
        {(box.root() / "absent.bin").string(), "開けません"},
    };
    for (const auto& c : cases) {
        r = models("import " + test::shellQuote(c.file) + " --whisper large-v3", "",
                   src.defaultHost);
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_TRUE(has(r.err, c.words)) << r.err;
        // The model imported before is untouched.
        EXPECT_EQ(fs::file_size(installed / "ggml-model.bin"), size);
    }
    EXPECT_TRUE(has(models("status", "", src.defaultHost).out, "Whisper モデル large-v3: あり"));
}

TEST(ModelsCommandTest, RefusesBadCommandLinesAndReportsFailures) {
    test::Sandbox box;
    const Sources src = makeSources(box.root());
    struct Case {
        const char* args;
        std::string server;
        int status;
        const char* words;
        std::string defaultHost = {};  // empty: the stand-in for the built-in source
    } cases[] = {
        {"", src.server, 2, "使い方"},
        {"fetch", src.server, 2, "使い方"},
        {"download --whisper", src.server, 2, "使い方"},
        {"delete --all", src.server, 2, "使い方"},
        {"import --whisper large-v3", src.server, 2, "使い方"},
        {"download --diarization", "", 1, "VORENTA_MODEL_SERVER"},
        {"download --whisper no-such-model", "", 1, "既定の取得元にありません"},
        // The built-in source lacks the accurate model here: a clear failure, nothing in place.
        {"download --whisper large-v3", "", 1, "ファイルを読み込めません"},
        {"download --whisper no-such-model", src.server, 1, "ファイルを読み込めません"},
        {"download --whisper ../../escape", src.server, 1, "モデル名が正しくありません"},
        // A source that cannot work is named with its variable before anything is fetched.
        {"download --whisper large-v3", "models.example", 1,
         "環境変数 VORENTA_MODEL_SERVER の値が正しくありません: モデルサーバーのアドレス "
         "\"models.example\""},
        {"download", "file://relative/folder", 1, "環境変数 VORENTA_MODEL_SERVER"},
        {"status", "ftp://models.example", 1, "環境変数 VORENTA_MODEL_SERVER"},
        {"download --whisper large-v3", "", 1,
         "環境変数 VORENTA_DEFAULT_MODEL_HOST の値が正しくありません", "huggingface.co"},
    };
    for (const auto& c : cases) {
        auto r = models(c.args, c.server, c.defaultHost.empty() ? src.defaultHost : c.defaultHost);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_TRUE(has(r.err, "エラー: ")) << c.args;
        EXPECT_TRUE(has(r.err, c.words)) << c.args << "\n" << r.err;
    }
    EXPECT_FALSE(
        fs::exists(box.documents() / "vorenta" / "models" / "whisper" / "openai_whisper-large-v3"));
    auto help = models("--help", "", src.defaultHost);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(has(help.out, "import FILE --whisper NAME")) << help.out;
}

}  // namespace
}  // namespace vorenta
