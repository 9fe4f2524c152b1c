#pragma once
// Loads the waveform peaks and the file duration of a window of audio off the GUI thread and
// delivers them on the GUI thread. The peaks come from the core's WaveformLoader: only the latest
// request is delivered, a result that arrives after a newer request (the window was widened
// again) or after the loader is gone is dropped.
#include <QObject>
#include <QVector>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace vorenta {
class Executor;
class WaveformLoader;
}  // namespace vorenta

namespace vorenta::ui {

class PeaksLoader : public QObject {
    Q_OBJECT
public:
    explicit PeaksLoader(QObject* parent = nullptr);
    ~PeaksLoader() override;

    // Starts reading `bucketCount` peaks of [start, end] of `file`. A failed read delivers
    // empty peaks.
    void load(const std::filesystem::path& file, double start, double end, int bucketCount);
    // Starts reading the file's duration, alongside the peaks (each read opens the file, which
    // on a long working copy costs as much as decoding the window, so they run side by side).
    // Delivered only when it could be read.
    void loadDuration(const std::filesystem::path& file);

signals:
    void loaded(const QVector<float>& peaks);
    void durationLoaded(double seconds);

private:
    std::unique_ptr<Executor> executor_;
    std::unique_ptr<WaveformLoader> peaks_;
};

}  // namespace vorenta::ui
