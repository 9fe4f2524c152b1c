#pragma once
// Where decoded sound goes. The desktop plays through the sound device (QtAudioOutput); tests put
// a recording fake here, so playback is checked without a device. GUI thread only.
#include <QObject>
#include <QString>

#include "audio/AudioFileReader.h"

namespace vorenta::ui {

class AudioOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioOutput() override = default;

    // Starts playing `audio` from its first frame, replacing whatever plays. Returns an empty
    // text on success, otherwise the Japanese message to show (no device, format refused); the
    // caller keeps working either way.
    virtual QString start(const DecodedAudio& audio) = 0;
    // Silences the output at once. Harmless when nothing plays.
    virtual void stop() = 0;

signals:
    // The last frame given to start() has been played. Not emitted after stop().
    void finished();
};

}  // namespace vorenta::ui
