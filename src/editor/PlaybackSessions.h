#pragma once
// Which playback is current. Every play request carries a session tag; a stop request may name a
// tag and then stops only playback started under it, so a late stop from a closed popover never
// cuts off playback that something else started since. The audio output itself lives in the UI;
// it starts and stops the sound when these calls say so. Owner thread only.
#include <optional>
#include <string>

namespace vorenta::editor {

class PlaybackSessions {
public:
    // A request to play [start, end] under `session`. False (and nothing changes) unless
    // end > start; otherwise any previous playback is replaced and `session` becomes current.
    bool play(const std::string& session, double start, double end);

    // Stops whatever plays. True when something was playing.
    bool stop();

    // Stops only when `session` is the current tag. True when it stopped something.
    bool stop(const std::string& session);

    const std::optional<std::string>& activeSession() const { return active_; }

private:
    std::optional<std::string> active_;
};

}  // namespace vorenta::editor
