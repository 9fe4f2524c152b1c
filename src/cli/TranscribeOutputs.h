#pragma once
// Where `transcribe` writes: output names that never fall on an input nor on another input's
// outputs, a check that a folder can be written before an hour of work goes into it, names beside
// an existing output for the rows of an interrupted run, and the reason of a failed write.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorenta::cli {

// The outputs of one input: `folder / (name + "." + format)`, and the saved transcript
// `folder / (name + ".vorenta.json")`.
struct OutputNames {
    std::filesystem::path input;
    std::filesystem::path folder;
    std::string name;

    std::filesystem::path forFormat(const std::string& format) const;
    std::filesystem::path savedTranscript() const;
    // Every file the run writes for `formats` (and the saved transcript when asked).
    std::vector<std::filesystem::path> all(const std::vector<std::string>& formats,
                                           bool savedTranscript) const;
};

// Names for each input, in order: the input's name without its extension ("meeting"), unless one
// of its outputs would be an input of the call or an output already given to an earlier input;
// then the whole file name ("meeting.mp3"), then the whole name with "-2", "-3", …
std::vector<OutputNames> planOutputNames(const std::vector<std::filesystem::path>& inputs,
                                         const std::optional<std::filesystem::path>& outputFolder,
                                         const std::vector<std::string>& formats,
                                         bool savedTranscript);

// `path` when nothing is there; otherwise a free name beside it: "meeting.partial.txt",
// "meeting.partial-2.txt", … — so that a smaller result never replaces what the user had.
std::filesystem::path besideExisting(const std::filesystem::path& path);

// Makes `folder` (empty: the current folder) when missing and writes and removes a small file in
// it. Returns the reason it cannot be written (in Japanese), or nullopt.
std::optional<std::string> checkWritableFolder(const std::filesystem::path& folder);

// The reason of a failed write, from the exception a writer threw.
std::string describeWriteFailure(const std::exception& e);

}  // namespace vorenta::cli
