#pragma once
// What happens to files dropped on the main window's file row: only the first item counts, and
// it is taken when it is a readable file whose content is one of the accepted input types. A
// refused item leaves the current selection alone and explains itself in one Japanese line.
//
// Pure functions of their arguments and the file system; any thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorenta {

struct DropDecision {
    // The file to choose; absent when the drop changes nothing.
    std::optional<std::filesystem::path> file;
    // Why the item was refused; empty when accepted or when there was nothing to consider.
    std::string message;
};

// True when one of `mimeNames` (a sniffed type with its aliases and parents) names an accepted
// input type, under any of the names desktops use for it ("audio/x-wav" for "audio/wav", …).
bool isAcceptedInputMimeType(const std::vector<std::string>& mimeNames);

// The decision on a drop of `items`. `sniff` gives the content-sniffed MIME type of a file with
// its aliases and parents (first the type itself); `probe` is asked, for a file whose sniffed
// type is neither accepted nor text, whether the media library recognises the container.
DropDecision decideDrop(
    const std::vector<std::filesystem::path>& items,
    const std::function<std::vector<std::string>(const std::filesystem::path&)>& sniff,
    const std::function<bool(const std::filesystem::path&)>& probe);

}  // namespace vorenta
