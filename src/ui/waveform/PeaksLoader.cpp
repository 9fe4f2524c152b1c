#include "waveform/PeaksLoader.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include "editor/WaveformPeaks.h"

namespace vorenta::ui {

void PeaksLoader::load(const std::filesystem::path& file, double start, double end, int bucketCount,
                       bool withDuration) {
    const uint64_t generation = ++generation_;
    QPointer<PeaksLoader> self(this);
    QThreadPool::globalInstance()->start([=] {
        QVector<float> peaks;
        double duration = -1;
        try {
            const auto p = editor::loadPeaks(file, bucketCount, start, end);
            peaks = QVector<float>(p.begin(), p.end());
        } catch (...) {
            // An unreadable waveform shows an empty area; the range stays editable.
        }
        if (withDuration) {
            try {
                const double d = editor::loadFileDuration(file);
                if (d > 0) duration = d;
            } catch (...) {
            }
        }
        QMetaObject::invokeMethod(
            // Posted to the application, which outlives every view; the view may be gone.
            QCoreApplication::instance(),
            [self, generation, peaks, duration] {
                if (self && generation == self->generation_) emit self->loaded(peaks, duration);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace vorenta::ui
