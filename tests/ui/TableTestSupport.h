#pragma once
// What the transcript editor's view tests share: a controller holding given rows (scripted
// engines, a sandboxed home), a recording audio output, prompts that answer as told, and a
// generated recording whose first half is silent and whose second half is a loud tone.
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "RunFakes.h"
#include "RunProcess.h"
#include "Sandbox.h"
#include "core/Executor.h"
#include "core/RunServices.h"
#include "core/TranscriptionViewModel.h"
#include "playback/AudioOutput.h"
#include "table/EditorPrompts.h"
#include "table/TranscriptEditorWidget.h"

namespace vorenta::test {

// A row with the fields the table shows.
inline SpeakerSegment row(double start, double end, const std::string& speaker,
                          const std::string& text, std::vector<float> embedding = {}) {
    SpeakerSegment s = SpeakerSegment::make();
    s.speakerID = "id-" + speaker;
    s.speakerDisplayName = speaker;
    s.detectLanguage = "ja";
    s.startTime = start;
    s.endTime = end;
    s.text = s.rawText = text;
    s.embedding = std::move(embedding);
    return s;
}

class RecordingOutput final : public ui::AudioOutput {
public:
    std::vector<DecodedAudio> started;
    int stops = 0;
    bool playing = false;
    QString refusal;  // returned by start() when set (no device)

    QString start(const DecodedAudio& audio) override {
        if (!refusal.isEmpty()) return refusal;
        started.push_back(audio);
        playing = true;
        return {};
    }
    void stop() override {
        ++stops;
        playing = false;
    }
    // The device played the last frame.
    void playToEnd() {
        playing = false;
        emit finished();
    }
};

class AnsweringPrompts final : public ui::EditorPrompts {
public:
    bool answerYes = true;
    std::vector<QString> refusals, questions;
    void refuse(QWidget*, const QString& message) override { refusals.push_back(message); }
    bool confirmDelete(QWidget*, const QString& question) override {
        questions.push_back(question);
        return answerYes;
    }
};

// A controller with `rows` and an editor widget on it, with fakes for sound and prompts.
class EditorFixture {
public:
    explicit EditorFixture(std::vector<SpeakerSegment> rows) {
        ViewModelDependencies deps{executor,
                                   {makeRunServices().audio, engines, makeRunServices().text},
                                   nullptr,
                                   std::make_shared<SilentNotifier>(),
                                   nullptr,
                                   TranscriptionSettings{},
                                   box.root() / "no_cohort.json"};
        controller = std::make_unique<TranscriptionViewModel>(std::move(deps), nullptr, nullptr);
        controller->setSegments(std::move(rows));
        auto out = std::make_unique<RecordingOutput>();
        auto ask = std::make_unique<AnsweringPrompts>();
        output = out.get();
        prompts = ask.get();
        widget = std::make_unique<ui::TranscriptEditorWidget>(
            *controller, ui::EditorServices{std::move(out), std::move(ask)});
        widget->resize(900, 500);
    }
    ~EditorFixture() { widget.reset(); }

    // Locks the editor the way a speaker re-evaluation does (rows stay, edits are refused). The
    // worker's result is never drained, so the lock holds until the fixture ends.
    void lock(const std::filesystem::path& audio) {
        controller->setSelectedURL(audio);
        controller->reevaluateSpeakers();
    }

    const std::vector<SpeakerSegment>& rows() const { return controller->segments(); }

    Sandbox box;
    QueueExecutor executor;
    std::shared_ptr<FakeEngineFactory> engines = std::make_shared<FakeEngineFactory>();
    std::unique_ptr<TranscriptionViewModel> controller;
    std::unique_ptr<ui::TranscriptEditorWidget> widget;
    RecordingOutput* output = nullptr;
    AnsweringPrompts* prompts = nullptr;
};

// `seconds` of mono audio at `rate` Hz: silence for the first half, a full-scale 440 Hz tone for
// the second half, written by ffmpeg into `folder`.
inline std::filesystem::path halfSilentTone(const std::filesystem::path& folder, double seconds,
                                            int rate = 8000) {
    const auto file = folder / "half_silent.wav";
    const std::string half = std::to_string(seconds / 2);
    // Evaluated per sample, so the edge lies exactly at the half.
    const auto r = runProcess("ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc='if(lt(t," +
                              half + "),0,0.9*sin(2*PI*440*t))':s=" + std::to_string(rate) + ":d=" +
                              std::to_string(seconds) + "\" -ac 1 " + shellQuote(file.string()));
    if (r.status != 0) throw std::runtime_error("ffmpeg failed: " + r.err);
    return file;
}

}  // namespace vorenta::test
