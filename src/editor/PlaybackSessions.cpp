/*
 * Keeps only the current session tag: play overwrites it, stop() clears it unconditionally, and
 * stop(session) clears it only on a match.
 */
#include "editor/PlaybackSessions.h"

#include <utility>

namespace vorenta::editor {

bool PlaybackSessions::play(const std::string& session, double start, double end) {
    // This test also refuses NaN bounds.
    if (!(end > start)) return false;
    active_ = session;
    return true;
}

bool PlaybackSessions::stop() {
    return std::exchange(active_, std::nullopt).has_value();
}

bool PlaybackSessions::stop(const std::string& session) {
    if (active_ != session) return false;
    active_.reset();
    return true;
}

}  // namespace vorenta::editor
