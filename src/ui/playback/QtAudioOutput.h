#pragma once
// The sound device behind AudioOutput: a QAudioSink on the default output, fed from memory.
#include <QBuffer>
#include <QByteArray>
#include <memory>

#include "playback/AudioOutput.h"

class QAudioSink;

namespace vorenta::ui {

// Shown when the machine has no sound output (the editor keeps working without sound).
inline constexpr const char* kNoAudioDeviceMessage =
    "音声出力デバイスが見つからないため再生できません。";
// Shown when the device refuses every sample format offered.
inline constexpr const char* kAudioFormatMessage =
    "音声出力デバイスがこの音声の形式に対応していないため再生できません。";

class QtAudioOutput final : public AudioOutput {
    Q_OBJECT
public:
    explicit QtAudioOutput(QObject* parent = nullptr);
    ~QtAudioOutput() override;

    QString start(const DecodedAudio& audio) override;
    void stop() override;

private:
    void release();

    std::unique_ptr<QAudioSink> sink_;
    QByteArray bytes_;
    QBuffer buffer_;
};

}  // namespace vorenta::ui
