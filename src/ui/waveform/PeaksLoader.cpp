/*
 * Bridges the GUI to two background reads of one audio file. load hands the peak request to
 * WaveformLoader, whose callbacks run through the Qt executor owned here; loadDuration runs on the
 * global thread pool and posts its result back to the GUI thread.
 */
#include "waveform/PeaksLoader.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include "app/QtExecutor.h"
#include "core/WaveformLoader.h"
#include "editor/WaveformPeaks.h"

namespace vorenta::ui {

// executor_ is declared before peaks_, so it exists when WaveformLoader is given it, and it is
// destroyed after WaveformLoader.
PeaksLoader::PeaksLoader(QObject* parent)
    : QObject(parent),
      executor_(std::make_unique<QtExecutor>(this)),
      peaks_(std::make_unique<WaveformLoader>(*executor_)) {}

PeaksLoader::~PeaksLoader() = default;

void PeaksLoader::load(const std::filesystem::path& file, double start, double end,
                       int bucketCount) {
    // An unreadable waveform arrives as no peaks: the area stays empty, the range editable.
    peaks_->load(file, bucketCount, start, end, [this](std::vector<float> peaks) {
        emit loaded(QVector<float>(peaks.begin(), peaks.end()));
    });
}

void PeaksLoader::loadDuration(const std::filesystem::path& file) {
    // Guards against the loader being destroyed while the pool task runs; the queued call checks
    // it before emitting.
    QPointer<PeaksLoader> self(this);
    QThreadPool::globalInstance()->start([=] {
        double duration = 0;
        try {
            duration = editor::loadFileDuration(file);
        } catch (...) {
            // Unknown: widening to the right stays open.
        }
        // The negated test also drops NaN, so only a positive duration is ever emitted.
        if (!(duration > 0)) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, duration] {
                if (self) emit self->durationLoaded(duration);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace vorenta::ui
