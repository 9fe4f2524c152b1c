#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Sandbox.h"
#include "core/InputDrop.h"

namespace vorenta {
namespace {
namespace fs = std::filesystem;

TEST(InputDropTest, AcceptedMimeNamesIncludeTheDesktopsAliases) {
    struct {
        std::vector<std::string> names;
        bool accepted;
    } cases[] = {
        {{"audio/mp4"}, true},
        {{"audio/x-wav", "audio/wav"}, true},
        {{"audio/x-aiff"}, true},
        {{"audio/x-flac"}, true},
        {{"video/quicktime"}, true},
        {{"text/plain", "application/octet-stream"}, false},
        {{"application/pdf"}, false},
        {{"audio/ogg"}, false},  // decodable, but not one of the accepted types
        {{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isAcceptedInputMimeType(c.names), c.accepted) << c.names.size();
}

// Only the first item counts; refusals say why and choose nothing.
TEST(InputDropTest, FirstItemDecidesAndRefusalsExplainThemselves) {
    test::Sandbox box;
    const fs::path audio = box.root() / "meeting.m4a";
    const fs::path notes = box.root() / "notes.txt";
    const fs::path binary = box.root() / "recording.bin";
    const fs::path locked = box.root() / "locked.wav";
    const fs::path folder = box.root() / "folder";
    test::writeText(audio, "pretend");
    test::writeText(notes, "minutes");
    test::writeText(binary, "....");
    test::writeText(locked, "RIFF");
    fs::create_directories(folder);
    chmod(locked.c_str(), 0);
    const bool root = geteuid() == 0;  // root reads everything

    // Sniffing is the toolkit's; here it answers by name to keep the rule in view.
    auto sniff = [&](const fs::path& p) -> std::vector<std::string> {
        if (p == audio) return {"audio/mp4"};
        if (p == locked) return {"audio/x-wav"};
        if (p == notes) return {"text/plain", "application/octet-stream"};
        return {"application/octet-stream"};
    };
    std::vector<fs::path> probed;
    auto probe = [&](const fs::path& p) {
        probed.push_back(p);
        return p == binary;
    };
    struct Case {
        std::vector<fs::path> items;
        std::optional<fs::path> chosen;
        std::string messageStart;
    } cases[] = {
        {{}, std::nullopt, ""},
        {{audio, notes}, audio, ""},
        {{notes, audio}, std::nullopt, "音声・動画ファイルではないため開けません: notes.txt"},
        {{folder}, std::nullopt, "フォルダは文字起こしできません。"},
        {{box.root() / "gone.m4a"}, std::nullopt, "ファイルが見つかりません: gone.m4a"},
        {{binary}, binary, ""},  // unknown to the MIME database, known to the media library
        {{locked},
         root ? std::optional<fs::path>(locked) : std::nullopt,
         root ? "" : "ファイルを読み込めません: locked.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items.empty() ? "empty" : c.items.front().string());
        const auto d = decideDrop(c.items, sniff, probe);
        EXPECT_EQ(d.file, c.chosen);
        EXPECT_EQ(d.message.substr(0, c.messageStart.size()), c.messageStart);
        EXPECT_EQ(d.message.empty(), c.messageStart.empty());
    }
    // Text is never handed to the media library's probe, whatever its name says.
    EXPECT_EQ(std::count(probed.begin(), probed.end(), notes), 0);
}

}  // namespace
}  // namespace vorenta
