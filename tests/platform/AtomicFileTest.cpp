/*
 * Tests writeFileAtomically and keepAside, plus makeUuid and isUuid. A write is expected to
 * replace a file's contents as a whole: missing parent folders are created, and no temporary file
 * is left beside the target after success or a cut-short write. A failed write keeps the old
 * contents and throws a VorentaError in the "FileWrite" domain, whose message names the path and
 * the reason. Targets that are not regular files are refused, and symbolic links are followed and
 * left as links. New files take their mode from the umask or the owner-only option, while rewrites
 * keep the existing mode. keepAside moves a file to a new name each time and returns an empty path
 * when nothing is there.
 */
#include "platform/AtomicFile.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>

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
    // Exactly one entry means the file itself; a leftover temporary would make two.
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
        // The full message is a fixed prefix, the path, and the reason in full-width parentheses.
        EXPECT_EQ(e.description(),
                  "ファイルを書き込めません: " + (blocker / "store.json").string() +
                      "（保存先の途中にフォルダーではないファイルがあります）");
    }
    // The blocking file is untouched by the failed write.
    EXPECT_EQ(test::readText(blocker), "x");
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    // lstat reports a symbolic link as a link rather than as its target, which the link checks
    // below rely on.
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

// Something that is not a regular file at the target is refused and stays what it was.
TEST(AtomicFileTest, RefusesTargetsThatAreNotRegularFiles) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;  // false: this system cannot make one
        const char* reason;
        bool (*isStill)(mode_t);
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; },
         "名前付きパイプです", [](mode_t m) { return S_ISFIFO(m); }},
        {"socket",
         [](const fs::path& p) {
             // Binding a Unix socket creates its filesystem entry, and closing the descriptor
             // afterwards leaves that entry in place.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             // snprintf truncates a path longer than sun_path instead of overrunning it.
             std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
             const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
             ::close(fd);
             return ok;
         },
         "ソケットです", [](mode_t m) { return S_ISSOCK(m); }},
        {"device",
         [](const fs::path& p) {
             // Making a device node usually needs privilege; when it fails, the case is skipped.
             return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;  // like /dev/full
         },
         "デバイスです", [](mode_t m) { return S_ISCHR(m); }},
        {"folder", [](const fs::path& p) { return fs::create_directory(p); }, "フォルダーです",
         [](mode_t m) { return S_ISDIR(m); }},
    };
    for (const Case& c : cases) {
        test::Sandbox box;
        const fs::path target = box.root() / c.name;
        // A short path: socket names are limited to about 100 bytes.
        if (!c.make(target)) {
            std::cerr << "cannot make a " << c.name << " here; case skipped\n";
            continue;
        }
        // Directly, and through a link that points at it.
        const fs::path link = box.root() / (std::string(c.name) + "-link");
        fs::create_symlink(target, link);
        // The refusal must hold whether the special file is named directly or reached through the
        // link.
        for (const fs::path& asked : {target, link}) {
            try {
                writeFileAtomically(asked, "data");
                ADD_FAILURE() << c.name << ": written to " << asked;
            } catch (const VorentaError& e) {
                EXPECT_EQ(e.domain(), "FileWrite");
                EXPECT_EQ(e.code(), kWriteTargetRefusedCode) << c.name;
                EXPECT_NE(e.description().find(c.reason), std::string::npos) << e.description();
                EXPECT_NE(e.description().find(asked.string()), std::string::npos);
            }
            // After each refused attempt, the target is still the same kind of file and the link
            // is still a link.
            EXPECT_TRUE(c.isStill(modeOf(target))) << c.name;
            EXPECT_TRUE(S_ISLNK(modeOf(link))) << c.name;
        }
        // Nothing else was left in the folder.
        std::size_t entries = 0;
        for (const auto& e : fs::directory_iterator(box.root()))
            entries += e.path() != box.home() && e.path() != box.tmp();
        EXPECT_EQ(entries, 2u) << c.name;
    }
}

TEST(AtomicFileTest, ALinkIsFollowedAndStaysALink) {
    test::Sandbox box;
    const fs::path real = box.root() / "real" / "store.json";
    test::writeText(real, "old");
    // A chain of two links, the second relative to its own folder.
    const fs::path first = box.root() / "first.json";
    fs::create_directories(box.root() / "links");
    const fs::path second = box.root() / "links" / "second.json";
    // A relative link resolves against its own folder, so "../real/store.json" inside links/
    // reaches real/store.json regardless of the working directory.
    fs::create_symlink("../real/store.json", second);
    fs::create_symlink(second, first);
    // The new contents land in the file at the end of the chain, while both links stay links.
    writeFileAtomically(first, "new");
    EXPECT_EQ(test::readText(real), "new");
    EXPECT_TRUE(S_ISLNK(modeOf(first)));
    EXPECT_TRUE(S_ISLNK(modeOf(second)));
    // A link to a name that does not exist yet creates that file.
    const fs::path dangling = box.root() / "dangling.json";
    fs::create_symlink(box.root() / "real" / "later.json", dangling);
    // Writing through a dangling link creates the file it names.
    writeFileAtomically(dangling, "created");
    EXPECT_EQ(test::readText(box.root() / "real" / "later.json"), "created");
    EXPECT_TRUE(S_ISLNK(modeOf(dangling)));
    // A loop of links is refused.
    fs::create_symlink(box.root() / "loop-b", box.root() / "loop-a");
    fs::create_symlink(box.root() / "loop-a", box.root() / "loop-b");
    // A cycle of two links has no final target and throws.
    EXPECT_THROW(writeFileAtomically(box.root() / "loop-a", "x"), VorentaError);
}

TEST(AtomicFileTest, NewFilesGetTheAskedAccessAndRewritesKeepTheFilesMode) {
    test::Sandbox box;
    // Umask 027 turns the usual 0666 for a new file into 0640, while ownerOnly gives 0600.
    const mode_t oldMask = ::umask(027);
    const fs::path shared = box.root() / "export.txt";
    const fs::path personal = box.root() / "person.json";
    writeFileAtomically(shared, "a");
    writeFileAtomically(personal, "a", NewFileAccess::ownerOnly);
    ::umask(oldMask);
    EXPECT_EQ(modeOf(shared) & 07777, 0640u);  // follows the umask
    EXPECT_EQ(modeOf(personal) & 07777, 0600u);
    // Whatever mode the user gave the file survives every rewrite, whatever a new file would get.
    for (mode_t mode : {0600u, 0640u, 0604u, 0755u}) {
        ::chmod(shared.c_str(), mode);
        // Modes such as 0755 include execute bits that a new file would not get, yet each survives
        // the rewrite.
        writeFileAtomically(shared, "b");
        EXPECT_EQ(modeOf(shared) & 07777, mode);
        ::chmod(personal.c_str(), mode);
        writeFileAtomically(personal, "b", NewFileAccess::ownerOnly);
        EXPECT_EQ(modeOf(personal) & 07777, mode);
    }
}

TEST(AtomicFileTest, AWriteCutShortSaysWhyAndKeepsTheOldFile) {
    test::Sandbox box;
    const fs::path file = box.root() / "store.json";
    test::writeText(file, "previous");
    // The file size limit makes write() fail part-way, as a full disk does.
    struct rlimit before {};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // With SIGXFSZ ignored, going past RLIMIT_FSIZE makes write() fail with EFBIG instead of
    // ending the process.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // A 4096-byte limit against a 100000-byte write guarantees a partial write.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string description;
    try {
        writeFileAtomically(file, std::string(100000, 'x'));
    } catch (const VorentaError& e) {
        description = e.description();
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, oldHandler);
    // The description stays empty if nothing was thrown, so this check also fails when the write
    // unexpectedly succeeds.
    EXPECT_EQ(description,
              "ファイルを書き込めません: " + file.string() + "（ファイルが大きすぎます）");
    EXPECT_EQ(test::readText(file), "previous");
    EXPECT_EQ(std::distance(fs::directory_iterator(box.root()), fs::directory_iterator{}),
              3);  // home, tmp and the file: no temporary left behind
}

TEST(AtomicFileTest, KeepAsideRenamesWithADistinctNameEachTime) {
    test::Sandbox box;
    const fs::path file = box.root() / "person.json";
    test::writeText(file, "first");
    // keepAside returns the new name it moved the file to.
    const fs::path a = keepAside(file);
    test::writeText(file, "second");
    const fs::path b = keepAside(file);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(test::readText(a), "first");
    EXPECT_EQ(test::readText(b), "second");
    EXPECT_FALSE(fs::exists(file));
    // With nothing left at the path, keepAside returns an empty path instead of throwing.
    EXPECT_TRUE(keepAside(file).empty());
}

TEST(UuidTest, UpperCaseCanonicalFormAndUnique) {
    const std::string a = makeUuid(), b = makeUuid();
    EXPECT_TRUE(isUuid(a));
    EXPECT_NE(a, b);
    for (char c : a) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c)));
    // The last group has eleven hex digits instead of twelve.
    EXPECT_FALSE(isUuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5"));
    // A character other than a dash sits where a dash is required.
    EXPECT_FALSE(isUuid("E621E1F8xC36C-495A-93FC-0C247A3E6E5F"));
    // Lower-case input is accepted, although makeUuid only produces upper-case.
    EXPECT_TRUE(isUuid("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
}

}  // namespace
}  // namespace vorenta
