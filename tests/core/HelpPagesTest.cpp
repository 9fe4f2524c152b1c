/*
 * Checks two help-page rules: which help language is picked from an ordered list of preferred
 * locales, and which index.html the help home resolves to when the chosen language's page is
 * absent.
 */
#include <gtest/gtest.h>

#include "Sandbox.h"
#include "core/HelpPages.h"

namespace vorenta {
namespace {

// Case does not matter and locale suffixes after "_" or "-" are ignored, but a longer code such as
// "jav" does not count as "ja". The first entry that is Japanese or English wins, and anything
// else, including an empty list, gives "en".
TEST(HelpPagesTest, LanguageIsTheFirstJapaneseOrEnglishPreference) {
    struct {
        std::vector<std::string> preferred;
        const char* language;
    } cases[] = {
        {{"ja-JP"}, "ja"},
        {{"de-DE", "ja-JP"}, "ja"},
        {{"fr-FR", "en-GB", "ja-JP"}, "en"},
        {{"ja_JP.UTF-8"}, "ja"},
        {{"JA"}, "ja"},
        {{"de", "fr"}, "en"},
        {{"jav"}, "en"},  // Javanese is not Japanese
        {{}, "en"},
        {{""}, "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preferredHelpLanguage(c.preferred), c.language) << c.preferred.size();
}

// The English page is written first, so "ja" resolves to it until ja/index.html exists. Asking for
// "en" is unaffected by the Japanese page.
TEST(HelpPagesTest, MissingLanguageFallsBackToEnglish) {
    test::Sandbox box;
    const auto root = box.root() / "help";
    test::writeText(root / "en" / "index.html", "<p>en</p>");
    EXPECT_EQ(helpHomePage(root, "ja"), root / "en" / "index.html");
    test::writeText(root / "ja" / "index.html", "<p>ja</p>");
    EXPECT_EQ(helpHomePage(root, "ja"), root / "ja" / "index.html");
    EXPECT_EQ(helpHomePage(root, "en"), root / "en" / "index.html");
}

}  // namespace
}  // namespace vorenta
