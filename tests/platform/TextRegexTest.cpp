/*
 * Tests TextRegex on UTF-16 text. Match positions are counted in UTF-16 units, and findFrom starts
 * searching at a given unit. replaceAll inserts the replacement literally, and a malformed pattern
 * throws VorentaError.
 */
#include <gtest/gtest.h>

#include "platform/Error.h"
#include "platform/TextRegex.h"

namespace vorenta {
namespace {

TEST(TextRegexTest, LookAroundMatchesCountUtf16Units) {
    // A zero-width match between sentence punctuation and the whitespace after it.
    const TextRegex re("(?<=[.!?])(?=\\s)");
    // 𠮷 is two UTF-16 units: the match after "𠮷." is at unit 3.
    const auto matches = re.findAll(toUtf16("𠮷. b! c 3.5"));
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].begin, 3u);
    EXPECT_EQ(matches[0].end, 3u);
    // 𠮷(2) .(1) space(1) b(1) !(1) puts the second match at unit 6. The "." in "3.5" is followed
    // by a digit, so it gives no match.
    EXPECT_EQ(matches[1].begin, 6u);
    TextRegex::Match m;
    // In "a. b. c" the matches are at units 2 and 5. Starting at 3 skips the first; starting at 6
    // finds none.
    ASSERT_TRUE(re.findFrom(toUtf16("a. b. c"), 3, m));
    EXPECT_EQ(m.begin, 5u);
    EXPECT_FALSE(re.findFrom(toUtf16("a. b. c"), 6, m));
}

TEST(TextRegexTest, ReplaceSearchAndWholeMatch) {
    const TextRegex tokens("<\\|[^|]+\\|>");
    EXPECT_EQ(tokens.replaceAll("<|ja|>こんにちは<|0.00|>", ""), "こんにちは");
    // "$1" and the backslash appear literally, not as a group reference or an escape.
    EXPECT_EQ(tokens.replaceAll("a<|x|>b", "$1\\"), "a$1\\b");
    EXPECT_TRUE(TextRegex("\\[.*\\]").search("拍手 [音楽] 拍手"));
    EXPECT_TRUE(TextRegex("[、。]*").matchesWhole("、。"));
    EXPECT_FALSE(TextRegex("[、。]*").matchesWhole("、a。"));
    EXPECT_THROW(TextRegex("(unclosed"), VorentaError);
}

}  // namespace
}  // namespace vorenta
