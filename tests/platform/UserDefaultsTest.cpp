#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "platform/Paths.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

TEST(UserDefaultsTest, StoresTypedValuesAndReadsThemBackFromDisk) {
    test::Sandbox box;
    {
        UserDefaults d;
        EXPECT_EQ(d.file(), box.config() / "vorenta" / "defaults.json");
        EXPECT_TRUE(d.setBool("b", true));
        EXPECT_TRUE(d.setInteger("i", 45));
        EXPECT_TRUE(d.setDouble("x", 1.5));
        EXPECT_TRUE(d.setString("s", "日本語"));
    }
    UserDefaults d;
    EXPECT_EQ(d.boolValue("b"), true);
    EXPECT_EQ(d.integerValue("i"), 45);
    EXPECT_EQ(d.doubleValue("x"), 1.5);
    EXPECT_EQ(d.doubleValue("i"), 45.0);  // an integer reads as a double
    EXPECT_EQ(d.stringValue("s"), "日本語");
    // Mistyped reads give nothing rather than a coerced value.
    EXPECT_FALSE(d.boolValue("i"));
    EXPECT_FALSE(d.integerValue("b"));
    EXPECT_FALSE(d.integerValue("x"));
    EXPECT_FALSE(d.stringValue("b"));
    EXPECT_FALSE(d.hasObject("missing"));
}

TEST(UserDefaultsTest, UnreadableFileReadsEmptyAndIsKeptAsideBeforeTheFirstWrite) {
    const char* cases[] = {"{not json", "[1,2,3]", "\"text\"", ""};
    for (const char* text : cases) {
        test::Sandbox box;
        const fs::path file = box.config() / "vorenta" / "defaults.json";
        test::writeText(file, text);
        UserDefaults d;
        EXPECT_FALSE(d.hasObject("a")) << text;
        // Reading alone never touches the file.
        EXPECT_EQ(test::readText(file), text);
        ASSERT_TRUE(d.setInteger("a", 1));
        ASSERT_FALSE(d.keptAsidePath().empty()) << text;
        EXPECT_EQ(test::readText(d.keptAsidePath()), text);
        EXPECT_EQ(UserDefaults().integerValue("a"), 1);
    }
}

TEST(UserDefaultsTest, FailedWriteReportsFalseAndKeepsTheValueInMemory) {
    test::Sandbox box;
    // A folder that is a regular file cannot be written into, even by root.
    test::writeText(box.root() / "blocker", "x");
    UserDefaults d(box.root() / "blocker" / "defaults.json");
    EXPECT_FALSE(d.setInteger("a", 2));
    EXPECT_EQ(d.integerValue("a"), 2);
    EXPECT_EQ(test::readText(box.root() / "blocker"), "x");
}

TEST(PathsTest, FollowTheXdgVariablesAndHome) {
    test::Sandbox box;
    EXPECT_EQ(paths::documents(), box.documents());
    EXPECT_EQ(paths::appData(), box.data() / "vorenta");
    EXPECT_EQ(paths::config(), box.config() / "vorenta");
    EXPECT_EQ(paths::temporary(), box.tmp());
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(paths::documents(), box.home() / "Documents");
    EXPECT_EQ(paths::appData(), box.home() / ".local/share/vorenta");
    test::writeText(box.config() / "user-dirs.dirs",
                    "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(paths::documents(), box.home() / "Dokumente");
}

}  // namespace
}  // namespace vorenta
