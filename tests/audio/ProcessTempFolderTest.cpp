#include "audio/ProcessTempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <regex>

#include "AudioFixtures.h"
#include "Sandbox.h"
#include "audio/TempAudioStore.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

// Holds the lock of a folder the way a live owner does: an open descriptor with flock.
class LiveOwner {
public:
    explicit LiveOwner(const fs::path& folder) {
        fs::create_directories(folder);
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~LiveOwner() { ::close(fd_); }

private:
    int fd_ = -1;
};

void setAge(const fs::path& p, std::chrono::seconds age) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
}

bool lockable(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return free;
}

TEST(ProcessTempFolderTest, OneLockedFolderPerTemporaryFolder) {
    test::Sandbox box;
    const fs::path folder = tempfiles::processFolder();
    EXPECT_EQ(folder.parent_path(), box.tmp());
    EXPECT_TRUE(
        std::regex_match(folder.filename().string(), std::regex("vorenta-proc-[0-9A-F-]{36}")));
    EXPECT_EQ(tempfiles::processFolder(), folder);  // the same one while it exists
    EXPECT_FALSE(lockable(folder));                 // held while this process lives
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(test::entriesOf(box.tmp()), std::vector<std::string>{folder.filename().string()});

    // The playback store lives inside it, so it leaves nothing in the temporary folder itself.
    EXPECT_EQ(TempAudioStore::shared().tempDirectory().parent_path().filename().string().rfind(
                  "vorenta-proc-", 0),
              0u);

    fs::remove_all(folder);  // removed by someone: made again on the next use
    const fs::path again = tempfiles::processFolder();
    EXPECT_NE(again, folder);
    EXPECT_TRUE(fs::is_directory(again));

    test::Sandbox other;  // another temporary folder: a folder there
    EXPECT_EQ(tempfiles::processFolder().parent_path(), other.tmp());
}

TEST(ProcessTempFolderTest, RemovesWhatDeadProcessesLeftAndNothingElse) {
    test::Sandbox box;
    const fs::path tmp = box.tmp();
    const auto old = std::chrono::hours(25);
    const fs::path mine = tempfiles::processFolder();
    test::writeText(mine / "chunk_0_A.m4a", "in use");

    struct Item {
        std::string name;
        std::chrono::seconds age;
        bool stays;
    };
    const std::vector<Item> items = {
        {"vorenta-proc-DEAD/chunk_1_X.m4a", std::chrono::seconds(0), false},
        {"vorenta-proc-DEAD2/VorentaTemp/vorenta-Y.m4a", std::chrono::seconds(0), false},
        {"vorenta-proc-LIVE/vorenta_playback_Z.m4a", old, true},
        {"vorenta-proc-HALF.new/x", std::chrono::seconds(0), true},  // being made right now
        {"chunk_3_OLD.m4a", old, false},
        {"vorenta_playback_OLD.m4a", old, false},
        {"vorenta_denoised_OLD.caf", old, false},
        {"chunk_4_NEW.m4a", std::chrono::seconds(0), true},  // may be an older version's, live
        {"VorentaTemp/vorenta-OLD.m4a", old, false},
        {"VorentaTemp/vorenta-NEW.m4a", std::chrono::seconds(0), true},
        {"chunk_notes.txt", old, true},  // not ours
        {"meeting.m4a", old, true},
    };
    for (const auto& i : items) {
        test::writeText(tmp / i.name, "x");
        setAge(tmp / i.name, i.age);
    }
    LiveOwner live(tmp / "vorenta-proc-LIVE");
    test::writeText(tmp / "vorenta-proc-OLDHALF.new" / "x", "x");
    setAge(tmp / "vorenta-proc-OLDHALF.new", std::chrono::hours(2));
    // A link with our name to somewhere else: neither followed nor its target touched.
    test::writeText(box.root() / "elsewhere" / "keep.txt", "x");
    fs::create_directory_symlink(box.root() / "elsewhere", tmp / "vorenta-proc-LINK");

    const auto done = tempfiles::removeStaleTemporaryFiles();
    for (const auto& i : items) EXPECT_EQ(fs::exists(tmp / i.name), i.stays) << i.name;
    EXPECT_FALSE(fs::exists(tmp / "vorenta-proc-DEAD"));
    EXPECT_FALSE(fs::exists(tmp / "vorenta-proc-OLDHALF.new"));
    EXPECT_TRUE(fs::exists(mine / "chunk_0_A.m4a"));
    EXPECT_TRUE(fs::exists(box.root() / "elsewhere" / "keep.txt"));
    EXPECT_EQ(done.folders, 3);  // DEAD, DEAD2, OLDHALF.new
    EXPECT_EQ(done.files, 4);

    // Once its old items are gone, an empty legacy folder goes too.
    fs::remove(tmp / "VorentaTemp" / "vorenta-NEW.m4a");
    tempfiles::removeStaleTemporaryFiles();
    EXPECT_FALSE(fs::exists(tmp / "VorentaTemp"));
}

}  // namespace
}  // namespace vorenta
