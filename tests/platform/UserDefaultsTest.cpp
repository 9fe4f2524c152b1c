/*
 * Tests UserDefaults, a key-value store kept as a JSON file. Typed setters report whether the file
 * write succeeded. Typed getters return nothing when the stored type differs. An unparseable file
 * is copied aside before the first write, and each write merges with what is on disk, so writes
 * from separate processes, and from threads sharing standard(), all survive. The file keeps its
 * mode across rewrites, and the paths helpers follow the XDG variables and the home directory.
 */
#include "platform/UserDefaults.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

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
        // Without an argument the store lives at vorenta/defaults.json under the sandbox's config
        // directory.
        EXPECT_EQ(d.file(), box.config() / "vorenta" / "defaults.json");
        EXPECT_TRUE(d.setBool("b", true));
        EXPECT_TRUE(d.setInteger("i", 45));
        EXPECT_TRUE(d.setDouble("x", 1.5));
        EXPECT_TRUE(d.setString("s", "日本語"));
    }
    // The first object is gone, so this one can only have its values from the file.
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
    // Broken JSON, a top-level array, a top-level string and an empty file all read as an empty
    // store.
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
        // The first write copies the unreadable content aside, and keptAsidePath names that copy.
        ASSERT_FALSE(d.keptAsidePath().empty()) << text;
        EXPECT_EQ(test::readText(d.keptAsidePath()), text);
        // A fresh object reads the new value, so the rewritten file parses.
        EXPECT_EQ(UserDefaults().integerValue("a"), 1);
    }
}

TEST(UserDefaultsTest, FailedWriteReportsFalseAndKeepsTheValueInMemory) {
    test::Sandbox box;
    // A folder that is a regular file cannot be written into, even by root.
    test::writeText(box.root() / "blocker", "x");
    // The file's parent is a regular file, so the write cannot succeed.
    UserDefaults d(box.root() / "blocker" / "defaults.json");
    EXPECT_FALSE(d.setInteger("a", 2));
    EXPECT_EQ(d.integerValue("a"), 2);
    // The failed write leaves the blocking file's content as it was.
    EXPECT_EQ(test::readText(box.root() / "blocker"), "x");
}

TEST(UserDefaultsTest, WritersMergeInsteadOfReplacingEachOther) {
    test::Sandbox box;
    // Both objects load the file before either one writes.
    UserDefaults first, second;
    ASSERT_TRUE(first.setBool("TranscriptionSettings.reduceNoise", true));
    // `second` read the file before that change; its write must not take it back.
    ASSERT_TRUE(second.setInteger("lastUpdateCheckTimestamp", 1700000000));
    // Removing a key that is not there still reports success.
    ASSERT_TRUE(second.remove("absent"));
    UserDefaults reread;
    EXPECT_EQ(reread.boolValue("TranscriptionSettings.reduceNoise"), true);
    EXPECT_EQ(reread.integerValue("lastUpdateCheckTimestamp"), 1700000000);
    // Each write also refreshes the writer's view of the other keys.
    EXPECT_EQ(second.boolValue("TranscriptionSettings.reduceNoise"), true);
    // A removal by one writer is not undone by the other's next write.
    ASSERT_TRUE(first.remove("lastUpdateCheckTimestamp"));
    ASSERT_TRUE(second.setString("s", "x"));
    EXPECT_FALSE(UserDefaults().hasObject("lastUpdateCheckTimestamp"));
}

// Keys "<writer>.<n>" set concurrently by `writers` × `perWriter` writes all reach the file.
void expectAllKeys(const fs::path& file, int writers, int perWriter) {
    // A new object reads straight from the file, so no writer's memory is involved. Key "2.7" must
    // read 7.
    UserDefaults d(file);
    for (int w = 0; w < writers; ++w)
        for (int n = 0; n < perWriter; ++n) {
            const std::string key = std::to_string(w) + "." + std::to_string(n);
            EXPECT_EQ(d.integerValue(key), n) << key;
        }
}

TEST(UserDefaultsTest, ConcurrentProcessesAndThreadsLoseNoSetting) {
    test::Sandbox box;
    const fs::path file = box.config() / "vorenta" / "defaults.json";
    constexpr int kProcesses = 4, kThreads = 4, kWrites = 15;
    // Processes, each with its own object, as two vorenta-cli commands run at once.
    std::vector<pid_t> children;
    for (int w = 0; w < kProcesses; ++w) {
        // Each child writes its 15 keys with its own object and leaves through _exit, with status
        // 1 if any set failed.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            UserDefaults d(file);
            bool ok = true;
            for (int n = 0; n < kWrites; ++n)
                ok = d.setInteger(std::to_string(w) + "." + std::to_string(n), n) && ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Every child must have exited normally with status 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    expectAllKeys(file, kProcesses, kWrites);

    // Threads sharing the process's one object (the update checker writes from its own thread).
    UserDefaults& shared = UserDefaults::standard();
    ASSERT_EQ(shared.file(), box.config() / "vorenta" / "defaults.json")
        << "the standard store is made on first use";
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w)
        threads.emplace_back([w, &shared] {
            for (int n = 0; n < kWrites; ++n) {
                const std::string key = "t" + std::to_string(w) + "." + std::to_string(n);
                EXPECT_TRUE(shared.setInteger(key, n));
                // A read right after a write in the same thread must see the value.
                EXPECT_EQ(shared.integerValue(key), n);
            }
        });
    for (auto& t : threads) t.join();
    // A separate object confirms that all the threads' keys reached the file.
    UserDefaults d(shared.file());
    for (int w = 0; w < kThreads; ++w)
        for (int n = 0; n < kWrites; ++n)
            EXPECT_EQ(d.integerValue("t" + std::to_string(w) + "." + std::to_string(n)), n);
}

TEST(UserDefaultsTest, ARewriteKeepsTheModeTheUserGaveTheFile) {
    test::Sandbox box;
    UserDefaults d;
    ASSERT_TRUE(d.setBool("a", true));
    // The mode changes between two writes, and the rewrite must keep 0600.
    ASSERT_EQ(::chmod(d.file().c_str(), 0600), 0);
    ASSERT_TRUE(d.setBool("b", false));
    struct stat st {};
    ASSERT_EQ(::stat(d.file().c_str(), &st), 0);
    // 07777 keeps the permission bits, including setuid, setgid and sticky, and drops the file
    // type.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(PathsTest, FollowTheXdgVariablesAndHome) {
    test::Sandbox box;
    EXPECT_EQ(paths::documents(), box.documents());
    EXPECT_EQ(paths::appData(), box.data() / "vorenta");
    EXPECT_EQ(paths::config(), box.config() / "vorenta");
    EXPECT_EQ(paths::temporary(), box.tmp());
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::unsetenv("XDG_DATA_HOME");
    // Without the variables, documents falls back to ~/Documents and appData to
    // ~/.local/share/vorenta.
    EXPECT_EQ(paths::documents(), box.home() / "Documents");
    EXPECT_EQ(paths::appData(), box.home() / ".local/share/vorenta");
    test::writeText(box.config() / "user-dirs.dirs",
                    "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // The comment line is skipped, and $HOME in the value expands to the home directory.
    EXPECT_EQ(paths::documents(), box.home() / "Dokumente");
}

}  // namespace
}  // namespace vorenta
