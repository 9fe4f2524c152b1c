#pragma once
// A controller over scripted engines and the real audio layer, driven through the Qt event loop
// as in the application, with a sandboxed HOME and small media files made by ffmpeg.
#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "RunFakes.h"
#include "RunProcess.h"
#include "Sandbox.h"
#include "app/QtExecutor.h"
#include "core/TranscriptionViewModel.h"

namespace vorenta::test {

struct UiFixture {
    Sandbox box;
    QObject context;
    ui::QtExecutor executor{&context};
    std::shared_ptr<FakeEngineFactory> engines = std::make_shared<FakeEngineFactory>();
    std::unique_ptr<TranscriptionViewModel> vm;

    // `turns` speaker turns of 2.5 s, 3 s apart, from 0.5 s on (the file must be long enough);
    // every call answers after `delay` with a sentence naming its call.
    explicit UiFixture(int turns = 3, std::chrono::milliseconds delay = {}) {
        engines->diarize = [turns](int) {
            std::vector<DiarizedTurn> out;
            for (int i = 0; i < turns; ++i)
                out.push_back(
                    turn(i % 2 ? "B" : "A", 0.5 + 3 * i, 3.0 + 3 * i,
                         i % 2 ? std::vector<float>{0, 1, 0} : std::vector<float>{1, 0, 0}));
            return out;
        };
        engines->transcribe = [delay](const TranscribeCall& c) {
            if (delay.count()) std::this_thread::sleep_for(delay);
            return said("We reviewed item number " + std::to_string(c.index + 1) + " today.", "en");
        };
        RunServices real = makeRunServices();
        RunServices services{real.audio, engines, real.text};
        TranscriptionSettings settings;
        settings.devideTranscription = false;
        settings.enhancedDiarization = false;
        settings.transcriptionLanguage = TranscriptionLanguage::english;
        settings.whisperModel = "apple";
        ViewModelDependencies deps{
            executor, services, nullptr, nullptr, nullptr, settings, box.root() / "no_cohort.json"};
        vm = std::make_unique<TranscriptionViewModel>(std::move(deps), nullptr, nullptr);
    }

    // A mono tone of `seconds` made by ffmpeg, named `name`.
    std::filesystem::path tone(const std::string& name, double seconds) {
        const auto file = box.root() / name;
        const auto r = runProcess(
            "ffmpeg -nostdin -v error -y -f lavfi -i "
            "sine=frequency=330:sample_rate=8000:duration=" +
            std::to_string(seconds) + " -ac 1 " + shellQuote(file.string()));
        if (r.status != 0) qFatal("ffmpeg failed: %s", r.err.c_str());
        return file;
    }

    SpeakerSegment row(double start, double end, const std::string& speaker,
                       const std::string& text) {
        SpeakerSegment r;
        r.startTime = start;
        r.endTime = end;
        r.speakerID = speaker;
        r.speakerDisplayName = speaker;
        r.text = r.rawText = text;
        r.confidence = 1;
        return r;
    }
};

}  // namespace vorenta::test
