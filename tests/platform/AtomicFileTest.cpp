#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "platform/Error.h"
#include "platform/Uuid.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFileTest, ReplacesContentsAndLeavesNoTemporaryFiles) {
    test::Sandbox box;
    const fs::path file = box.root() / "a" / "b" / "store.json";
    writeFileAtomically(file, "one");
    writeFileAtomically(file, "two");
    EXPECT_EQ(test::readText(file), "two");
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}),
              1);
}

TEST(AtomicFileTest, FailureThrowsInTheSystemsWordsAndKeepsTheOldFile) {
    test::Sandbox box;
    // A path whose parent is a regular file can never be written, even by root.
    const fs::path blocker = box.root() / "blocker";
    test::writeText(blocker, "x");
    try {
        writeFileAtomically(blocker / "store.json", "data");
        FAIL() << "expected an error";
    } catch (const VorentaError& e) {
        EXPECT_EQ(e.domain(), "FileWrite");
        EXPECT_NE(e.description().find("ファイルを書き込めません"), std::string::npos);
    }
    EXPECT_EQ(test::readText(blocker), "x");
}

TEST(AtomicFileTest, KeepAsideRenamesWithADistinctNameEachTime) {
    test::Sandbox box;
    const fs::path file = box.root() / "person.json";
    test::writeText(file, "first");
    const fs::path a = keepAside(file);
    test::writeText(file, "second");
    const fs::path b = keepAside(file);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(test::readText(a), "first");
    EXPECT_EQ(test::readText(b), "second");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(keepAside(file).empty());
}

TEST(UuidTest, UpperCaseCanonicalFormAndUnique) {
    const std::string a = makeUuid(), b = makeUuid();
    EXPECT_TRUE(isUuid(a));
    EXPECT_NE(a, b);
    for (char c : a) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c)));
    EXPECT_FALSE(isUuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5"));
    EXPECT_FALSE(isUuid("E621E1F8xC36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_TRUE(isUuid("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
}

}  // namespace
}  // namespace vorenta
