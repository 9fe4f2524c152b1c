#pragma once
// The transcription run's progress on stderr, as the controller publishes it: one rewritten line
// on a terminal, one line per stage otherwise, or one JSON object per change for scripts. Each
// file starts clean: nothing is shown for a file until its own run has said what it is doing, so
// the previous file's last state never reappears.
#include <optional>
#include <string>

#include "core/TranscriptionObserver.h"
#include "core/TranscriptionViewModel.h"

namespace vorenta::cli {

enum class ProgressStyle {
    automatic,  // live line on a terminal, plain lines otherwise
    lines,      // one line per stage
    json,       // one JSON object per change
    none,
};

// "auto", "line", "json", "none"; nullopt for anything else.
std::optional<ProgressStyle> progressStyleNamed(const std::string& name);

class RunProgressPrinter final : public TranscriptionObserver {
public:
    RunProgressPrinter(const TranscriptionViewModel& vm, ProgressStyle style);

    // Starts the display of `file`'s run: forgets everything shown before.
    void beginFile(const std::string& file);
    void publishedChanged(PublishedProperty p) override;
    // Ends the live line so that later output starts on its own line.
    void finish();
    // The outcome of one file ("done", "failed", "cancelled", "skipped") as a JSON object in the
    // json style; nothing in the others.
    void result(const std::string& file, const std::string& status, const std::string& message);

private:
    struct Shown {
        std::string text;
        int percent = -1;
        std::optional<long long> remaining;
        double fraction = -1;
        bool operator==(const Shown&) const = default;
    };
    void printLine(const Shown& s);
    void printJSON(const Shown& s);

    const TranscriptionViewModel& vm_;
    ProgressStyle style_;
    bool live_ = false;  // a rewritten line on a terminal
    bool open_ = false;  // the live line has text and no line end yet
    bool started_ = false;
    std::string file_;
    std::optional<Shown> last_;
};

}  // namespace vorenta::cli
