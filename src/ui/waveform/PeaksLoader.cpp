#include "waveform/PeaksLoader.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include "editor/WaveformPeaks.h"

namespace vorenta::ui {

void PeaksLoader::load(const std::filesystem::path& file, double start, double end,
                       int bucketCount) {
    const uint64_t generation = ++generation_;
    QPointer<PeaksLoader> self(this);
    QThreadPool::globalInstance()->start([=] {
        QVector<float> peaks;
        try {
            const auto p = editor::loadPeaks(file, bucketCount, start, end);
            peaks = QVector<float>(p.begin(), p.end());
        } catch (...) {
            // An unreadable waveform shows an empty area; the range stays editable.
        }
        QMetaObject::invokeMethod(
            // Posted to the application, which outlives every view; the view may be gone.
            QCoreApplication::instance(),
            [self, generation, peaks] {
                if (self && generation == self->generation_) emit self->loaded(peaks);
            },
            Qt::QueuedConnection);
    });
}

void PeaksLoader::loadDuration(const std::filesystem::path& file) {
    QPointer<PeaksLoader> self(this);
    QThreadPool::globalInstance()->start([=] {
        double duration = 0;
        try {
            duration = editor::loadFileDuration(file);
        } catch (...) {
            // Unknown: widening to the right stays open.
        }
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
