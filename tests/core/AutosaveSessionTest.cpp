#include <gtest/gtest.h>

#include "Sandbox.h"
#include "core/AutosaveSession.h"

namespace vorenta {
namespace {
namespace fs = std::filesystem;

TranscriptDocument documentWith(const std::string& text) {
    TranscriptDocument doc;
    doc.sourcePath = "/rec/meeting.m4a";
    SpeakerSegment row;
    row.text = row.rawText = text;
    row.startTime = 1;
    row.endTime = 2;
    doc.segments.push_back(row);
    return doc;
}

// A session that ends normally offers nothing; one that never ended offers its last document.
TEST(AutosaveSessionTest, OnlyASessionThatDidNotEndIsOfferedBack) {
    test::Sandbox box;
    const fs::path folder = box.data() / "vorenta";
    {
        AutosaveSession first(folder);
        EXPECT_FALSE(first.begin());  // nothing before the very first session
        first.save(documentWith("一回目"));
        first.end();
    }
    AutosaveSession second(folder);
    EXPECT_FALSE(second.begin());
    second.save(documentWith("二回目"));
    // No end(): the process died.
    AutosaveSession third(folder);
    const auto offered = third.begin();
    ASSERT_TRUE(offered);
    EXPECT_EQ(readTranscriptDocument(*offered).segments.at(0).text, "二回目");

    // Declined: it moves aside, so this session's first save cannot overwrite it.
    third.setAsidePrevious();
    third.save(documentWith("三回目"));
    EXPECT_EQ(readTranscriptDocument(third.previousDocumentPath()).segments.at(0).text, "二回目");
    EXPECT_EQ(readTranscriptDocument(third.documentPath()).segments.at(0).text, "三回目");
    third.end();
    EXPECT_FALSE(AutosaveSession(folder).begin());
}

TEST(AutosaveSessionTest, AFailedSaveKeepsThePreviousDocument) {
    test::Sandbox box;
    const fs::path folder = box.data() / "vorenta";
    AutosaveSession session(folder);
    session.begin();
    session.save(documentWith("良い版"));
    TranscriptDocument bad = documentWith(std::string("\xff\xfe", 2));  // not UTF-8
    EXPECT_THROW(session.save(bad), TranscriptDocumentError);
    EXPECT_EQ(readTranscriptDocument(session.documentPath()).segments.at(0).text, "良い版");
}

}  // namespace
}  // namespace vorenta
