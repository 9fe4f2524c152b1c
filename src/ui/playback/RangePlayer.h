#pragma once
// Plays a time range of an audio file: the range is decoded by the FFmpeg reader off the GUI
// thread and handed to an AudioOutput, so playback ends exactly at the range end. One playback
// at a time: every request carries a session tag (PlaybackSessions); a new request replaces the
// current one, a stop may name the tag it is meant for, and a decode that finishes after it was
// replaced is dropped. GUI thread only.
#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "editor/PlaybackSessions.h"
#include "playback/AudioOutput.h"

namespace vorenta::ui {

class RangePlayer : public QObject {
    Q_OBJECT
public:
    // Takes the output (the device, or a fake in tests).
    explicit RangePlayer(std::unique_ptr<AudioOutput> output, QObject* parent = nullptr);
    ~RangePlayer() override;

    // Plays [start, end] of `file` under `session`. False (nothing changes) unless end > start.
    bool play(const std::string& session, const std::filesystem::path& file, double start,
              double end);
    // Stops whatever plays.
    void stop();
    // Stops only playback tagged `session`.
    void stop(const std::string& session);

    // The session book, shared with the popover's controller, which stops sessions itself when
    // a popover closes; settle() then silences the output to match.
    editor::PlaybackSessions& sessions() { return sessions_; }
    void settle();
    bool isPlaying() const { return sessions_.activeSession().has_value(); }

signals:
    // Playback could not start (no device, unreadable file): the message to show.
    void failed(const QString& message);
    // The playback tagged `session` reached its range end.
    void finished(const QString& session);

private:
    void silence();

    std::unique_ptr<AudioOutput> output_;
    editor::PlaybackSessions sessions_;
    uint64_t generation_ = 0;  // of the latest request; older decodes are dropped
};

}  // namespace vorenta::ui
