/*
 * Turns the view model's published changes into progress output on stderr, in the style fixed at
 * construction. publishedChanged builds a Shown snapshot from the view model and prints it only
 * when it differs from last_ in what the style shows. beginFile must run before each file's run so
 * the previous file's state is forgotten. finish ends a live line, and result writes outcomes in
 * the json style only.
 */
#include "cli/RunProgressPrinter.h"

#include <unistd.h>

#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>

#include "core/ProgressText.h"

namespace vorenta::cli {

namespace {

// rfind at position 0 matches only at the start, so the error prefix later in the text does not
// count.
bool isError(const std::string& text) {
    return text.rfind("エラー: ", 0) == 0;
}

}  // namespace

std::optional<ProgressStyle> progressStyleNamed(const std::string& name) {
    if (name == "auto") return ProgressStyle::automatic;
    if (name == "line") return ProgressStyle::lines;
    if (name == "json") return ProgressStyle::json;
    if (name == "none") return ProgressStyle::none;
    return std::nullopt;
}

// live_ is decided once: only the automatic style with stderr (descriptor 2) on a terminal
// rewrites a line, and automatic on a pipe or file prints like lines.
RunProgressPrinter::RunProgressPrinter(const TranscriptionViewModel& vm, ProgressStyle style)
    : vm_(vm), style_(style), live_(style == ProgressStyle::automatic && isatty(2)) {}

void RunProgressPrinter::beginFile(const std::string& file) {
    finish();
    file_ = file;
    started_ = false;
    last_.reset();
}

void RunProgressPrinter::publishedChanged(PublishedProperty p) {
    if (style_ == ProgressStyle::none) return;
    if (p != PublishedProperty::progressText && p != PublishedProperty::transcriptionProgress &&
        p != PublishedProperty::estimatedSecondsRemaining)
        return;
    // The run's first own text opens the display; the controller's reset of the bar at the start
    // (with the previous outcome still in the text) is not this file's progress.
    if (p == PublishedProperty::progressText && vm_.isRunning()) started_ = true;
    // Before started_ is set, fraction and remaining-time changes show nothing, so a bar reset
    // ahead of the run's own text stays hidden.
    if (!started_) return;
    const std::string& text = vm_.progressText();
    // An error is printed once by the command itself, with the file's outcome.
    if (text.empty() || isError(text)) return;
    Shown s{text, roundedPercent(vm_.transcriptionProgress()), std::nullopt,
            vm_.transcriptionProgress()};
    // Only a positive, finite estimate is kept, truncated to whole seconds: 12.9 becomes 12, while
    // zero, NaN or infinity leave remaining empty.
    if (auto r = vm_.estimatedSecondsRemaining(); r && *r > 0 && std::isfinite(*r))
        s.remaining = static_cast<long long>(*r);
    if (text == "中止") {  // how far it got is in the summary, not a percentage
        s.percent = -1;
        s.remaining.reset();
    }
    if (style_ == ProgressStyle::json) {
        if (last_ && last_->text == s.text && last_->fraction == s.fraction &&
            last_->remaining == s.remaining)
            return;
        printJSON(s);
    } else {
        // Lines change with what they show: the text, the whole percent, the whole second.
        Shown shown = s;
        // With the fraction zeroed, the comparison uses only text, whole percent and whole second,
        // so two fractions with the same rounded percent print once.
        shown.fraction = 0;
        if (last_ && *last_ == shown) return;
        // Plain lines print once per text: a percent or time change under the same text only
        // updates last_, which gives a log one line per stage.
        if (!live_ && last_ && last_->text == shown.text) {
            last_ = shown;
            return;
        }
        printLine(shown);
        s = shown;
    }
    last_ = s;
}

void RunProgressPrinter::printLine(const Shown& s) {
    std::string line = s.text;
    if (s.percent >= 0) line += " " + std::to_string(s.percent) + "%";
    if (s.remaining) line += " " + formatRemainingTime(static_cast<double>(*s.remaining));
    if (live_) {
        // Carriage return plus erase-to-end-of-line rewrites the same terminal line, and open_
        // tells finish that a line end is still owed.
        std::cerr << "\r\033[K" << line << std::flush;
        open_ = true;
    } else {
        std::cerr << line << "\n";
    }
}

void RunProgressPrinter::printJSON(const Shown& s) {
    const ProgressStage stage = splitProgressText(s.text);
    nlohmann::ordered_json j;
    j["event"] = "progress";
    j["file"] = file_;
    j["stage"] = stage.stage;
    // Absent chunk numbers become null rather than being dropped, so each object keeps the same
    // keys in insertion order.
    j["chunk"] = stage.chunk ? nlohmann::ordered_json(*stage.chunk) : nullptr;
    j["chunks"] = stage.chunkCount ? nlohmann::ordered_json(*stage.chunkCount) : nullptr;
    j["fraction"] = std::isfinite(s.fraction) ? s.fraction : 0.0;
    j["percent"] = roundedPercent(s.fraction);
    j["remainingSeconds"] = s.remaining ? nlohmann::ordered_json(*s.remaining) : nullptr;
    // The replace handler substitutes invalid UTF-8 instead of throwing, and -1 keeps each object
    // on one line.
    std::cerr << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n"
              << std::flush;
}

void RunProgressPrinter::result(const std::string& file, const std::string& status,
                                const std::string& message) {
    if (style_ != ProgressStyle::json) return;
    nlohmann::ordered_json j;
    j["event"] = "result";
    j["file"] = file;
    j["status"] = status;
    j["message"] = message;
    std::cerr << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n"
              << std::flush;
}

void RunProgressPrinter::finish() {
    if (open_) std::cerr << "\n";
    open_ = false;
}

}  // namespace vorenta::cli
