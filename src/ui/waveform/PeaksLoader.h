#pragma once
// Loads the waveform peaks and the file duration of a window of audio off the GUI thread and
// delivers them on the GUI thread. Only the latest request is delivered: a result that arrives
// after a newer request (the window was widened again) or after the loader is gone is dropped.
#include <QObject>
#include <QVector>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace vorenta::ui {

class PeaksLoader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts reading `bucketCount` peaks of [start, end] of `file` (and its duration when
    // `withDuration`). A failed read delivers empty peaks and no duration.
    void load(const std::filesystem::path& file, double start, double end, int bucketCount,
              bool withDuration);

signals:
    // `duration` is negative when it was not asked for or could not be read.
    void loaded(const QVector<float>& peaks, double duration);

private:
    uint64_t generation_ = 0;
};

}  // namespace vorenta::ui
