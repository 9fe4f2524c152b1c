/*
 * Tests the store of temporary playback files. track moves a given file into the store's folder
 * under a fresh name, remembers it and tells listeners the new current url; clear deletes
 * everything in the folder and forgets it all. StoreTest gives each test a sandboxed store folder
 * and a separate folder outside it, from which files are handed over. The fallbacks are covered
 * too: a file already inside is kept as it is, a file on another file system is copied and its
 * original removed, and a file that cannot be taken is used where it is.
 */
#include "audio/TempAudioStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "AudioFixtures.h"
#include "Sandbox.h"
#include "platform/Paths.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

struct StoreTest : ::testing::Test {
    test::Sandbox box;
    // The store's folder, which the constructor is expected to create.
    fs::path folder = box.tmp() / "VorentaTemp";
    fs::path outside = box.root() / "prepared";
    void SetUp() override { fs::create_directories(outside); }
    // Writes content to a file outside the store folder and returns its path.
    fs::path file(const std::string& name, const std::string& content = "audio") {
        test::writeText(outside / name, content);
        return outside / name;
    }
};

TEST_F(StoreTest, TrackMovesTheFileInAndPublishesIt) {
    TempAudioStore store(folder);
    EXPECT_TRUE(fs::is_directory(folder));
    std::vector<std::optional<fs::path>> published;
    store.addListener([&](const auto& url) { published.push_back(url); });

    struct Case {
        std::string name, extension;
    };
    // A file without an extension gets .m4a; the others keep their own, as .caf shows.
    for (const Case& c :
         {Case{"copy.m4a", ".m4a"}, Case{"noextension", ".m4a"}, Case{"denoised.caf", ".caf"}}) {
        SCOPED_TRACE(c.name);
        // Using the name as the content lets each case check that the stored file is its own.
        const fs::path given = file(c.name, c.name);
        store.track(given);
        ASSERT_TRUE(store.url().has_value());
        const fs::path taken = *store.url();
        EXPECT_EQ(taken.parent_path(), folder);
        // The new name is vorenta- followed by 36 uppercase hex digits and dashes, then the
        // extension.
        EXPECT_TRUE(std::regex_match(taken.filename().string(),
                                     std::regex("vorenta-[0-9A-F-]{36}\\" + c.extension)));
        EXPECT_FALSE(fs::exists(given));
        EXPECT_EQ(test::readText(taken), c.name);
        EXPECT_TRUE(store.trackedFiles().count(taken));
        EXPECT_EQ(published.back(), taken);
    }
    EXPECT_EQ(store.trackedFiles().size(), 3u);
}

TEST_F(StoreTest, AFileAlreadyInTheFolderStaysAsItIs) {
    TempAudioStore store(folder);
    const fs::path inside = folder / "vorenta-kept.m4a";
    test::writeText(inside, "x");
    store.track(inside);
    EXPECT_EQ(store.url(), inside);
    EXPECT_TRUE(fs::exists(inside));
    EXPECT_EQ(test::entriesOf(folder), std::vector<std::string>{"vorenta-kept.m4a"});
    EXPECT_TRUE(store.trackedFiles().count(inside));
}

TEST_F(StoreTest, AcrossFileSystemsTheFileIsCopiedAndTheOriginalDeleted) {
    struct stat a {
    }, b{};
    // Runs only where /dev/shm exists on a different device from the sandbox, since only then does
    // the move have to cross file systems.
    if (stat("/dev/shm", &a) != 0 || stat(box.root().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system to move across";
    }
    const fs::path given =
        fs::path("/dev/shm") / ("vorenta-store-test-" + std::to_string(::getpid()) + ".m4a");
    test::writeText(given, "across");
    TempAudioStore store(folder);
    store.track(given);
    EXPECT_FALSE(fs::exists(given));
    ASSERT_TRUE(store.url().has_value());
    EXPECT_EQ(store.url()->parent_path(), folder);
    EXPECT_EQ(test::readText(*store.url()), "across");
}

TEST_F(StoreTest, AFileThatCannotBeTakenIsUsedWhereItIs) {
    TempAudioStore store(folder);
    const fs::path gone = outside / "vanished.m4a";
    // The missing file is still published as the url, and nothing is created in the folder.
    store.track(gone);
    EXPECT_EQ(store.url(), gone);
    EXPECT_TRUE(test::entriesOf(folder).empty());  // no half-made copy
}

TEST_F(StoreTest, ClearDeletesEverythingItHoldsAndLeftovers) {
    TempAudioStore store(folder);
    store.track(file("one.m4a"));
    const fs::path first = *store.url();
    store.track(file("two.m4a"));
    // The leftover file and the nested folder were never tracked, yet clear removes them too. The
    // listener is added after both tracks, so it counts only the notification from clear.
    test::writeText(folder / "vorenta-left-by-a-crash.m4a", "old");
    fs::create_directories(folder / "stray" / "deeper");
    const fs::path untracked = file("never-tracked.m4a");
    int changes = 0;
    store.addListener([&](const auto&) { ++changes; });

    store.clear();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(test::entriesOf(folder).empty());
    EXPECT_FALSE(store.url().has_value());
    EXPECT_TRUE(store.trackedFiles().empty());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(fs::exists(untracked));  // not the store's: left alone
}

TEST_F(StoreTest, ClearOnAnEmptyStoreWithoutItsFolder) {
    TempAudioStore store(folder);
    fs::remove_all(folder);
    store.clear();
    EXPECT_FALSE(store.url().has_value());
    EXPECT_TRUE(store.trackedFiles().empty());
    // The next track makes the folder again.
    store.track(file("again.m4a"));
    EXPECT_EQ(store.url()->parent_path(), folder);
}

TEST(TempAudioStoreSharedTest, LivesInTheTemporaryFolder) {
    test::Sandbox box;
    TempAudioStore& store = TempAudioStore::shared();
    // shared() returns the same instance on every call.
    EXPECT_EQ(&store, &TempAudioStore::shared());
    EXPECT_EQ(store.tempDirectory().filename(), "VorentaTemp");
}

}  // namespace
}  // namespace vorenta
