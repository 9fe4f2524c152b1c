// Benchmark (not a test): how quickly the main window appears, and how long events wait on the
// GUI thread while a real transcription of the sample meeting runs (the same job as `make demo`).
// Timed events are posted every 5 ms; each one's wait from posting to running is its latency.
// The same measurement on the idle window is the reference of the same run.
//
//   build/tests/ui/ui_run_latency_bench [recording]     (QT_QPA_PLATFORM=offscreen by default)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/QtExecutor.h"
#include "core/TranscriptionViewModel.h"
#include "mainwindow/MainWindow.h"
#include "platform/Paths.h"

using namespace vorenta;

namespace {

struct Sampler {
    std::vector<double> waitsMs;
    QTimer timer;
    QElapsedTimer clock;

    void start(QObject* context) {
        clock.start();
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, context, [this, context] {
            const qint64 posted = clock.nsecsElapsed();
            QMetaObject::invokeMethod(
                context,
                [this, posted] { waitsMs.push_back((clock.nsecsElapsed() - posted) / 1e6); },
                Qt::QueuedConnection);
        });
        timer.start();
    }
    void stop() { timer.stop(); }
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::filesystem::path recording =
        argc > 1 ? std::filesystem::path(argv[1]) : paths::resources() / "samples" / "meeting.m4a";

    QObject context;
    ui::QtExecutor executor(&context);
    TranscriptionSettings settings;
    settings.transcriptionLanguage = TranscriptionLanguage::english;
    settings.whisperModel = "apple";
    ViewModelDependencies deps{executor,
                               makeRunServices(),
                               nullptr,
                               nullptr,
                               nullptr,
                               settings,
                               paths::resources() / "dummy_cohort.json"};
    TranscriptionViewModel vm(std::move(deps), nullptr, nullptr);
    ui::MainWindow window(vm, {}, {});
    window.show();
    QCoreApplication::processEvents();
    const double shownMs = sinceStart.nsecsElapsed() / 1e6;

    // Idle reference: one second of the same timed events.
    Sampler idle;
    idle.start(&context);
    QTimer::singleShot(1000, [&] { idle.stop(); });
    while (idle.timer.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    Sampler running;
    QElapsedTimer runClock;
    window.chooseFile(recording);
    runClock.start();
    vm.transcribeSelectedFile();
    running.start(&context);
    // VORENTA_BENCH_SHOT=<file.png>: a picture of the window once the run is a third done.
    QString shot = qEnvironmentVariable("VORENTA_BENCH_SHOT");
    while (vm.isRunning()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!shot.isEmpty() && vm.transcriptionProgress() > 0.33) {
            window.grab().save(shot);
            shot.clear();
        }
    }
    running.stop();
    const double runSeconds = runClock.elapsed() / 1000.0;

    std::printf("window shown: %.0f ms after start (%.2f of the 1 s budget)\n", shownMs,
                shownMs / 1000.0);
    std::printf("run: %.1f s, %zu rows, \"%s\"\n", runSeconds, vm.segments().size(),
                vm.progressText().c_str());
    const double idle99 = percentile(idle.waitsMs, 0.99);
    const double run50 = percentile(running.waitsMs, 0.5),
                 run99 = percentile(running.waitsMs, 0.99);
    const double runMax = running.waitsMs.empty()
                              ? 0
                              : *std::max_element(running.waitsMs.begin(), running.waitsMs.end());
    std::printf("event latency idle:   p99 %.2f ms (%zu events)\n", idle99, idle.waitsMs.size());
    std::printf("event latency in run: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu events)\n", run50,
                run99, runMax, running.waitsMs.size());
    std::printf("p99 in run / idle p99: %.2f; p99 in run / 50 ms budget: %.2f\n",
                idle99 > 0 ? run99 / idle99 : 0.0, run99 / 50.0);
    return 0;
}
