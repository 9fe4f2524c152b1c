/*
 * Decides where the transcribe command writes its outputs and checks that it can write there.
 * planOutputNames tests every candidate output against one set that holds the normalized inputs
 * and every output already given out, so names for all inputs are planned in one pass before
 * anything is written. OutputNames builds each path from its folder, name and extension.
 * besideExisting picks a fresh name when a file is already present, checkWritableFolder tests a
 * folder by creating a temporary file in it, and describeWriteFailure adds the file error reason
 * to a writer's message.
 */
#include "cli/TranscribeOutputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "platform/Error.h"
#include "platform/FileErrors.h"

namespace vorenta::cli {

namespace fs = std::filesystem;

namespace {

// One spelling per file, so that "./a.m4a" and "a.m4a" are the same input.
fs::path normal(const fs::path& p) {
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists (symlinks, "..") and keeps the
    // rest lexically; on any error the purely lexical absolute form is used, so paths that cannot
    // be resolved can still be compared.
    fs::path n = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? fs::absolute(p).lexically_normal() : n;
}

}  // namespace

fs::path OutputNames::forFormat(const std::string& format) const {
    return folder / (name + "." + format);
}

fs::path OutputNames::savedTranscript() const {
    return folder / (name + ".vorenta.json");
}

std::vector<fs::path> OutputNames::all(const std::vector<std::string>& formats,
                                       bool withSavedTranscript) const {
    std::vector<fs::path> out;
    for (const auto& f : formats) out.push_back(forFormat(f));
    if (withSavedTranscript) out.push_back(savedTranscript());
    return out;
}

std::vector<OutputNames> planOutputNames(const std::vector<fs::path>& inputs,
                                         const std::optional<fs::path>& outputFolder,
                                         const std::vector<std::string>& formats,
                                         bool savedTranscript) {
    std::set<fs::path> taken;
    // Inputs go in first so that no output of any input, earlier or later in the list, can take an
    // input's own path.
    for (const auto& i : inputs) taken.insert(normal(i));
    std::vector<OutputNames> plan;
    for (const auto& input : inputs) {
        OutputNames names{input, outputFolder ? *outputFolder : input.parent_path(), ""};
        const std::string stem = input.stem().string();
        const std::string whole = input.filename().string();
        for (int n = 0;; ++n) {
            // Example with formats {"txt"} and "meeting.mp3" and "meeting.wav" in one folder: the
            // first gets "meeting" (meeting.txt); the second finds meeting.txt taken and gets
            // "meeting.wav" (meeting.wav.txt). An empty name never counts as free.
            names.name = n == 0 ? stem : n == 1 ? whole : whole + "-" + std::to_string(n);
            bool free = !names.name.empty();
            for (const auto& p : names.all(formats, savedTranscript))
                free = free && !taken.count(normal(p));
            if (free) break;
        }
        // All outputs of this input are reserved before the next input is planned, which is why
        // the names depend on input order.
        for (const auto& p : names.all(formats, savedTranscript)) taken.insert(normal(p));
        plan.push_back(std::move(names));
    }
    return plan;
}

fs::path besideExisting(const fs::path& path) {
    std::error_code ec;
    // symlink_status rather than status, so a dangling symlink counts as something already there.
    if (!fs::exists(fs::symlink_status(path, ec))) return path;
    const std::string stem = path.stem().string();
    const std::string ext = path.extension().string();
    for (int n = 1;; ++n) {
        const fs::path candidate =
            path.parent_path() /
            (stem + ".partial" + (n == 1 ? "" : "-" + std::to_string(n)) + ext);
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
}

std::string describeWriteFailure(const std::exception& e) {
    const std::string text = describeError(e);
    if (auto* v = dynamic_cast<const VorentaError*>(&e); v && v->domain() == "FileWrite") {
        const std::string reason = fileErrorReason(v->code());
        // The reason is added in full-width parentheses only when the message does not already
        // contain it, so it is never shown twice.
        if (text.find(reason) == std::string::npos) return text + "（" + reason + "）";
    }
    return text;
}

std::optional<std::string> checkWritableFolder(const fs::path& given) {
    // An input named without a folder ("a.wav") has its outputs beside it: the current folder.
    const fs::path folder = given.empty() ? fs::path(".") : given;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return folder.string() + " を作成できません（" + fileErrorReason(ec.value()) + "）";
    if (!fs::is_directory(folder, ec)) return folder.string() + " はフォルダではありません";
    // mkstemp replaces the trailing XXXXXX in place, which is why the path is held in a mutable
    // string.
    std::string probe = (folder / ".vorenta-write-check-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return folder.string() + " に書き込めません（" + fileErrorReason(errno) + "）";
    const bool wrote = ::write(fd, "x", 1) == 1;
    // errno is saved before close and unlink, because either call may change it.
    const int err = errno;
    ::close(fd);
    ::unlink(probe.c_str());
    if (!wrote) return folder.string() + " に書き込めません（" + fileErrorReason(err) + "）";
    return std::nullopt;
}

}  // namespace vorenta::cli
