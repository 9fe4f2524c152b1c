/*
 * Exercises the transcript document's save format end to end. A sample document packed with
 * awkward floating-point values and non-ASCII text is written, read back, compared field by field
 * by bit pattern, then re-rendered to check that the bytes stay stable. Other tests feed edited or
 * broken JSON to parseTranscriptDocument and check each refusal's error code, domain and message.
 * They also check that invalid UTF-8 and unusable destinations leave the previous file untouched,
 * and where the document's path is placed beside an audio file. Each test that touches the disk
 * does so inside its own test::Sandbox.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "ExportFixture.h"
#include "Sandbox.h"
#include "export/TranscriptDocument.h"
#include "platform/AtomicFile.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

// Equality of every field with floating point compared by bit pattern (NaN payloads, −0).
template <class T>
bool sameBits(T a, T b) {
    // The raw bytes are compared, so unlike == a NaN matches an identical NaN, and 0.0 does not
    // match -0.0.
    return std::memcmp(&a, &b, sizeof a) == 0;
}
::testing::AssertionResult identical(const SpeakerSegment& a, const SpeakerSegment& b) {
    // The failure names the first field that differs, so a broken round trip points straight at
    // the field the writer or reader mishandles.
    auto fail = [](const char* f) { return ::testing::AssertionFailure() << "field " << f; };
    if (a.id != b.id) return fail("id");
    if (a.speakerID != b.speakerID) return fail("speakerID");
    if (a.speakerDisplayName != b.speakerDisplayName) return fail("speakerDisplayName");
    if (a.detectLanguage != b.detectLanguage) return fail("detectLanguage");
    if (!sameBits(a.startTime, b.startTime)) return fail("startTime");
    if (!sameBits(a.endTime, b.endTime)) return fail("endTime");
    if (a.text != b.text) return fail("text");
    if (a.rawText != b.rawText) return fail("rawText");
    // Sizes are compared first so the element loop below never indexes past the end of b.
    if (a.embedding.size() != b.embedding.size()) return fail("embedding size");
    for (size_t i = 0; i < a.embedding.size(); ++i)
        if (!sameBits(a.embedding[i], b.embedding[i])) return fail("embedding");
    if (!sameBits(a.confidence, b.confidence)) return fail("confidence");
    if (a.split != b.split) return fail("split");
    if (a.isSpeakerManuallyEdited != b.isSpeakerManuallyEdited) return fail("manual");
    if (a.wordTimings.size() != b.wordTimings.size()) return fail("word count");
    for (size_t i = 0; i < a.wordTimings.size(); ++i) {
        // Word timings are compared pair by pair: the text by value, the two times by bits.
        const auto &x = a.wordTimings[i], &y = b.wordTimings[i];
        if (x.text != y.text || !sameBits(x.start, y.start) || !sameBits(x.end, y.end))
            return fail("wordTimings");
    }
    return ::testing::AssertionSuccess();
}

// Every row index from 0 to 4 is overwritten below, so the shared export fixture must supply at
// least five rows.
TranscriptDocument sampleDocument() {
    TranscriptDocument doc;
    // A path with non-ASCII characters and a space checks that the path survives as UTF-8 text.
    doc.sourcePath = "/録音/週次 会議.m4a";
    // 0.1 + 0.2 is not exactly 0.3 as a double, so the writer must emit enough digits to restore
    // those exact bits.
    doc.totalAudioDuration = 0.1 + 0.2;
    // Each setting here is moved away from its default (20 minutes, auto-detect, vbx, the default
    // model, medium strength), so the settings comparison cannot pass by both sides falling back
    // to defaults.
    doc.settings.chunkDurationMinutes = 7;
    doc.settings.transcriptionLanguage = TranscriptionLanguage::english;
    doc.settings.diarizationMethod = DiarizationMethod::lseend;
    doc.settings.whisperModel = "large-v3";
    doc.settings.transcriberType = TranscriberType::whisper;
    doc.settings.includeAudioMetadata = true;
    doc.settings.markdownPauseGroupStrength = MarkdownPauseGroupStrength::weak;
    doc.segments = test::exportFixtureRows();
    const float qnan = std::numeric_limits<float>::quiet_NaN();
    auto& a = doc.segments[0];
    // Values a decimal writer easily gets wrong: payload NaN, −0, infinities, subnormals,
    // the largest float, and floats whose shortest decimal is long.
    a.embedding = {0.1f,
                   -0.0f,
                   std::bit_cast<float>(0x7fc00123u),
                   -qnan,
                   std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity(),
                   std::numeric_limits<float>::denorm_min(),
                   std::numeric_limits<float>::max(),
                   16777217.0f,
                   3.4028235e38f,
                   1.17549435e-38f};
    a.rawText = "はい、確認します";  // differs from the text: a dictionary replacement happened
    a.split = true;
    a.isSpeakerManuallyEdited = true;
    // The float confidence also carries a bit-cast NaN, distinct from the embedding's, so its path
    // through the writer must keep NaN bits as well.
    a.confidence = std::bit_cast<float>(0xffc00001u);
    // The smallest positive subnormal double and a negative zero test the time fields.
    a.startTime = std::numeric_limits<double>::denorm_min();
    a.endTime = -0.0;
    // The 192 values of sin(i)/7 give a long embedding of irregular floats; i = 0 yields exactly
    // 0.
    doc.segments[1].embedding.assign(192, 0.0f);
    for (size_t i = 0; i < 192; ++i) doc.segments[1].embedding[i] = std::sin(float(i)) / 7.0f;
    // A NaN start with an infinite end shows that times need no ordering or finiteness to be
    // stored.
    doc.segments[1].startTime = std::nan("");
    doc.segments[1].endTime = std::numeric_limits<double>::infinity();
    // With 4-byte floats these give 4, 8 and 12 bytes, which leave remainders of 1, 2 and 0 when
    // divided by 3.
    doc.segments[2].embedding = {1.0f};  // sizes 1, 2 and 3 exercise base64 padding
    doc.segments[3].embedding = {1.0f, 2.0f};
    doc.segments[4].embedding = {1.0f, 2.0f, 3.0f};
    // The word text needs JSON escaping for its quotes and tab; 1e-300 and the largest finite
    // double test extreme exponents.
    doc.segments[3].wordTimings.push_back({" 引用\"符\"\t", 1e-300, 1.7976931348623157e308});
    return doc;
}

TEST(TranscriptDocumentTest, EveryFieldRoundTripsBitForBit) {
    test::Sandbox box;
    TranscriptDocument doc = sampleDocument();
    // The prepared audio file must exist on disk, because the writer leaves out a prepared path
    // whose file is gone (see the next test).
    const fs::path prepared = box.tmp() / "vorenta-working.m4a";
    test::writeText(prepared, "audio");
    doc.preparedAudioPath = prepared;
    const fs::path file = box.documents() / "週次 会議.vorenta.json";
    writeTranscriptDocument(file, doc);

    const TranscriptDocument back = readTranscriptDocument(file);
    EXPECT_EQ(back.sourcePath, doc.sourcePath);
    EXPECT_EQ(back.preparedAudioPath, prepared);
    EXPECT_TRUE(sameBits(back.totalAudioDuration, doc.totalAudioDuration));
    // Settings flagged viewOwned are skipped, so only the others are held to the round trip.
    for (const auto& d : settingDescriptors())
        if (!d.viewOwned) {
            EXPECT_EQ(d.get(back.settings), d.get(doc.settings)) << d.name;
        }
    // ASSERT stops the test here, so the loop below never indexes past the end of the read-back
    // segments.
    ASSERT_EQ(back.segments.size(), doc.segments.size());
    for (size_t i = 0; i < doc.segments.size(); ++i)
        EXPECT_TRUE(identical(back.segments[i], doc.segments[i])) << "row " << i;
    // Writing what was read gives the same bytes: nothing drifts across save cycles.
    EXPECT_EQ(renderTranscriptDocument(back), test::readText(file));
}

TEST(TranscriptDocumentTest, APreparedAudioFileThatIsGoneIsNotRecorded) {
    test::Sandbox box;
    TranscriptDocument doc = sampleDocument();
    // The file at this path is never created, so the path read back is empty.
    doc.preparedAudioPath = box.tmp() / "vorenta-deleted.m4a";
    const fs::path file = box.tmp() / "a.vorenta.json";
    writeTranscriptDocument(file, doc);
    EXPECT_TRUE(readTranscriptDocument(file).preparedAudioPath.empty());
    // An empty source path is stored and read back as empty rather than being refused.
    doc.sourcePath.clear();
    writeTranscriptDocument(file, doc);
    EXPECT_TRUE(readTranscriptDocument(file).sourcePath.empty());
}

TEST(TranscriptDocumentTest, BadFilesAreRefusedWithAReason) {
    TranscriptDocument small;
    small.segments = {test::exportFixtureRows()[0]};
    // The settings are left at their defaults, so chunkDurationMinutes renders as 20, which the
    // final edit below relies on.
    const std::string good = renderTranscriptDocument(small);
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        // Each anchor must match the renderer's exact spacing, for example "key": value in the
        // body but "key":value inside settings; a missing anchor is reported by name.
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    // code is the expected error code and message is a substring the description must contain; the
    // empty message in the last case matches any description, since find("") returns 0.
    struct Case {
        const char* what;
        std::string text;
        int code;
        const char* message;
    } cases[] = {
        {"newer version", edited("\"version\": 1", "\"version\": 2"), -3,
         "新しい形式（バージョン 2）"},
        {"version zero", edited("\"version\": 1", "\"version\": 0"), -2, "version"},
        {"cut off", good.substr(0, good.size() / 2), -2, "JSON として読めません"},
        {"empty", "", -2, "JSON として読めません"},
        {"other JSON", "[1, 2]", -2, "オブジェクトではありません"},
        {"another format", edited("vorenta-transcript", "something-else"), -2,
         "Vorenta の文字起こしファイルではありません"},
        {"time as text", edited("\"startTime\": 0.0125", "\"startTime\": \"soon\""), -2,
         "segments[0].startTime が数値ではありません"},
        {"missing field", edited("\"rawText\"", "\"rawTexts\""), -2,
         "segments[0] に \"rawText\" がありません"},
        {"broken embedding", edited("\"embedding\": \"\"", "\"embedding\": \"@@@@\""), -2,
         "segments[0].embedding"},
        {"bad NaN tag", edited("\"confidence\": 0.8500000238418579", "\"confidence\": \"NaN:0x1\""),
         -2, "segments[0].confidence"},
        {"segments not a list", edited("\"segments\": [", "\"segments\": {\"x\": ["), -2, ""},
    };
    for (const auto& c : cases) {
        try {
            // parseTranscriptDocument must throw; if it returns, the case is recorded as accepted.
            parseTranscriptDocument(c.text);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const TranscriptDocumentError& e) {
            // A version above 1 gets -3, while version 0 and every other malformed input gets -2,
            // so a file that is too new can be told apart from a broken one.
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.description();
            EXPECT_NE(e.description().find(c.message), std::string::npos)
                << c.what << ": " << e.description();
            EXPECT_EQ(e.domain(), "TranscriptDocument");
        }
    }
    // Unknown or invalid settings keep their defaults; the document still reads.
    const auto doc = parseTranscriptDocument(
        edited("\"chunkDurationMinutes\":20", "\"chunkDurationMinutes\":\"many\",\"future\":1"));
    // 20 is the default, so the text value "many" was dropped rather than coerced.
    EXPECT_EQ(doc.settings.chunkDurationMinutes, 20);
}

TEST(TranscriptDocumentTest, FailedWritesKeepThePreviousFile) {
    test::Sandbox box;
    const fs::path file = box.tmp() / "kept.vorenta.json";
    TranscriptDocument doc = sampleDocument();
    writeTranscriptDocument(file, doc);
    const std::string before = test::readText(file);

    // Text that is not UTF-8 cannot be read back by any JSON reader: refuse before writing.
    doc.segments[2].text = "abc\xff";
    try {
        // The -5 refusal happens before any byte reaches the file, as the unchanged contents
        // checked below show.
        writeTranscriptDocument(file, doc);
        ADD_FAILURE() << "invalid UTF-8 written";
    } catch (const TranscriptDocumentError& e) {
        EXPECT_EQ(e.code(), -5);
        // The message names the offending row by index.
        EXPECT_NE(e.description().find("segments[2]"), std::string::npos) << e.description();
    }
    EXPECT_EQ(test::readText(file), before);

    // Places that cannot take the file: the message says why.
    doc.segments[2].text = "ok";
    const fs::path fifo = box.tmp() / "pipe.vorenta.json";
    // ASSERT ends the test if the system cannot make a FIFO, rather than testing a path that does
    // not exist.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Valid text was restored above, so the destination is the only cause of failure: a regular
    // file used as a folder in the middle of the path, and a named pipe.
    const std::pair<fs::path, std::string> places[] = {
        {file / "child.vorenta.json", "保存先の途中にフォルダーではないファイルがあります"},
        {fifo, "名前付きパイプです"},
    };
    for (const auto& [place, reason] : places) {
        try {
            writeTranscriptDocument(place, doc);
            ADD_FAILURE() << "written to " << place;
        } catch (const TranscriptDocumentError& e) {
            // Destination refusals share code -4, distinct from the -5 given for invalid UTF-8.
            EXPECT_EQ(e.code(), -4);
            // Only the prefix is fixed, ending in the full-width parenthesis and the reason;
            // whatever follows the reason is left free.
            EXPECT_TRUE(e.description().starts_with(
                "文字起こしを保存できません: " + place.string() + "（" + reason))
                << e.description();
        }
    }
    // Neither refused write touched the file saved earlier.
    EXPECT_EQ(test::readText(file), before);
    try {
        readTranscriptDocument(box.tmp() / "missing.vorenta.json");
        ADD_FAILURE();
    } catch (const TranscriptDocumentError& e) {
        // A file that does not exist is refused with code -1.
        EXPECT_EQ(e.code(), -1);
    }
}

TEST(TranscriptDocumentTest, UTF8CheckTable) {
    // The invalid rows cover a bad continuation byte, a truncated sequence, an overlong form, a
    // surrogate, a code point above the maximum and a stray continuation byte.
    const std::pair<const char*, bool> cases[] = {
        {"日本語 é 🎤", true},
        {"\xc3\x28", false},
        {"\xe3\x81", false},
        {"\xc0\xaf", false},          // overlong "/"
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // past U+10FFFF
        {"\x80", false},
    };
    for (const auto& [text, ok] : cases) {
        TranscriptDocument doc;
        doc.segments = {test::exportFixtureRows()[0]};
        // Only rawText carries the test string, so a throw shows that rawText is validated, not
        // just text.
        doc.segments[0].rawText = text;
        bool threw = false;
        try {
            // Rendering alone is enough to trigger the check; nothing is written to disk.
            renderTranscriptDocument(doc);
        } catch (const TranscriptDocumentError&) {
            threw = true;
        }
        EXPECT_EQ(!threw, ok) << text;
    }
}

TEST(TranscriptDocumentTest, PathBesideTheExports) {
    // The last extension is replaced: "/a/meeting.m4a" becomes "/a/meeting.vorenta.json". A name
    // without an extension gets the suffix appended, and a dot in a folder name is not taken as an
    // extension.
    EXPECT_EQ(transcriptDocumentPathFor("/a/meeting.m4a"), fs::path("/a/meeting.vorenta.json"));
    EXPECT_EQ(transcriptDocumentPathFor("/a/b.c/会議"), fs::path("/a/b.c/会議.vorenta.json"));
}

}  // namespace
}  // namespace vorenta
