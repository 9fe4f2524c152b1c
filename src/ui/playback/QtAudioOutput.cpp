/*
 * Plays decoded float audio on the default output device through a QAudioSink reading an in-memory
 * buffer. start releases any previous sink, picks float format or falls back to 16-bit, fills
 * bytes_, and starts the sink; going idle after draining emits finished. release is shared by
 * stop, the destructor, failures and the natural end.
 */
#include "playback/QtAudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vorenta::ui {

QtAudioOutput::QtAudioOutput(QObject* parent) : AudioOutput(parent) {}

QtAudioOutput::~QtAudioOutput() {
    release();
}

QString QtAudioOutput::start(const DecodedAudio& audio) {
    release();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return QString::fromUtf8(kNoAudioDeviceMessage);
    // Empty or malformed audio counts as played at once: finished fires and no error is returned.
    if (audio.channels <= 0 || audio.sampleRate <= 0 || audio.interleaved.empty()) {
        emit finished();
        return {};
    }

    QAudioFormat format;
    format.setSampleRate(audio.sampleRate);
    format.setChannelCount(audio.channels);
    format.setSampleFormat(QAudioFormat::Float);
    if (device.isFormatSupported(format)) {
        bytes_ = QByteArray(reinterpret_cast<const char*>(audio.interleaved.data()),
                            static_cast<qsizetype>(audio.interleaved.size() * sizeof(float)));
    } else {
        // Many devices take only 16-bit integers; the float samples are converted, not refused.
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) return QString::fromUtf8(kAudioFormatMessage);
        bytes_.resize(static_cast<qsizetype>(audio.interleaved.size() * sizeof(int16_t)));
        auto* out = reinterpret_cast<int16_t*>(bytes_.data());
        for (size_t i = 0; i < audio.interleaved.size(); ++i)
            out[i] = static_cast<int16_t>(
                std::lround(std::clamp(audio.interleaved[i], -1.0f, 1.0f) * 32767.0f));
    }

    // bytes_ is a member so the data outlives start while the sink reads it.
    buffer_.setData(bytes_);
    buffer_.open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format);
    QAudioSink* sink = sink_.get();
    connect(sink, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
        // Idle after the buffer ran dry is the natural end of the range.
        if (sink_.get() != sink || state != QAudio::IdleState) return;
        release();
        emit finished();
    });
    sink->start(&buffer_);
    // A start error is reported as no device, after releasing everything.
    if (sink->error() != QAudio::NoError) {
        release();
        return QString::fromUtf8(kNoAudioDeviceMessage);
    }
    return {};
}

void QtAudioOutput::stop() {
    release();
}

void QtAudioOutput::release() {
    if (sink_) {
        // Deleted later: release() may run inside the sink's own state signal.
        QAudioSink* sink = sink_.release();
        // Disconnected so the old sink's later signals never emit finished.
        sink->disconnect(this);
        sink->stop();
        sink->deleteLater();
    }
    // Buffer and bytes are freed only after the sink has stopped reading.
    buffer_.close();
    bytes_.clear();
}

}  // namespace vorenta::ui
