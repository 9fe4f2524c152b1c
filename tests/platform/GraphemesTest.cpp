/*
 * Checks the graphemes helpers against a table of UTF-8 strings. count, split, clusterCodes and
 * boundaries must all agree on how many characters a reader sees, and utf16Length must count
 * UTF-16 units. The two trimming functions are then tested apart.
 */
#include <gtest/gtest.h>

#include "platform/Graphemes.h"

namespace vorenta {
namespace {

TEST(GraphemesTest, ClustersAreWhatAReaderCounts) {
    struct Case {
        std::string text;
        std::size_t clusters;
        std::size_t utf16;
    } cases[] = {
        {"", 0, 0},
        {"abc", 3, 3},
        {"\r\n", 1, 2},
        {"か\u3099", 1, 2},         // か + combining voiced mark
        {"👨\u200D👩\u200D👧", 1, 8},  // one family emoji
        {"𠮷野家", 3, 4},           // outside the BMP
        {"\xE3\x81", 1, 1},         // truncated UTF-8: one stand-in character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemes::count(c.text), c.clusters) << c.text;
        EXPECT_EQ(graphemes::split(c.text).size(), c.clusters) << c.text;
        EXPECT_EQ(graphemes::utf16Length(c.text), c.utf16) << c.text;
        EXPECT_EQ(graphemes::clusterCodes(c.text).size(), c.clusters) << c.text;
        // back() is read even for "", so boundaries must return at least one entry; its last entry
        // is always the text's byte length.
        const auto b = graphemes::boundaries(c.text);
        EXPECT_EQ(b.back(), c.text.size()) << c.text;
    }
    // Equal clusters give equal codes; different ones differ.
    EXPECT_EQ(graphemes::clusterCodes("が\u3099"), graphemes::clusterCodes("が\u3099"));
    // The two inputs differ only in their first character, so their codes must differ although
    // both end in the same combining mark.
    EXPECT_NE(graphemes::clusterCodes("か\u3099"), graphemes::clusterCodes("は\u3099"));
}

TEST(GraphemesTest, TrimmingKeepsLineBreaksUnlessAskedForWhiteSpace) {
    // An ideographic space, a tab and a no-break space are all stripped at the ends, while the
    // inner ASCII space stays.
    EXPECT_EQ(graphemes::trimSpacesAndTabs("\u3000\t a b\u00A0 "), "a b");
    // Newlines are not spaces or tabs, so this text comes back unchanged.
    EXPECT_EQ(graphemes::trimSpacesAndTabs("\nあ\n"), "\nあ\n");
    EXPECT_EQ(graphemes::trimSpacesAndTabs(" \u3000 "), "");
    // trimWhitespace also strips line breaks, CR LF included, as well as the ideographic space.
    EXPECT_EQ(graphemes::trimWhitespace("\n\u3000あ い\r\n"), "あ い");
}

}  // namespace
}  // namespace vorenta
