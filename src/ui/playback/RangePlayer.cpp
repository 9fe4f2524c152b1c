/*
 * Runs each play request in three steps: book the session and silence the output, decode on the
 * global thread pool, then post the result back to the application's thread. On that thread the
 * output is started only if the request's generation is still the newest and a session is still
 * active. Every stop path goes through silence(), which raises the generation, so a decode still
 * in flight is discarded when it lands. The output's finished signal ends the session and is
 * re-emitted with the session's tag.
 */
#include "playback/RangePlayer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include "platform/Error.h"

namespace vorenta::ui {

RangePlayer::RangePlayer(std::unique_ptr<AudioOutput> output, QObject* parent)
    : QObject(parent), output_(std::move(output)) {
    // An output that finishes after its session was already stopped is ignored, so finished is
    // never reported for a tag that no longer plays.
    connect(output_.get(), &AudioOutput::finished, this, [this] {
        const auto session = sessions_.activeSession();
        if (!session) return;
        sessions_.stop();
        emit finished(QString::fromStdString(*session));
    });
}

RangePlayer::~RangePlayer() {
    // The device is stopped before the player goes away; the check skips a null output.
    if (output_) output_->stop();
}

bool RangePlayer::play(const std::string& session, const std::filesystem::path& file, double start,
                       double end) {
    // A refused request returns before silence(), so the current playback and the generation stay
    // untouched.
    if (!sessions_.play(session, start, end)) return false;
    silence();
    // silence() has just raised the counter, so this request gets the newest number: generation_ 4
    // becomes 5 in silence(), then 6 here, and any decode holding 4 or less is dropped.
    const uint64_t generation = ++generation_;
    // The QPointer lets the posted result see that the player was destroyed while decoding ran.
    QPointer<RangePlayer> self(this);
    QThreadPool::globalInstance()->start([self, generation, file, start, end] {
        DecodedAudio audio;
        QString error;
        try {
            // decodeRange takes a start and a length, so the end becomes a duration: start 2.0 and
            // end 5.5 decode 3.5 seconds.
            audio = decodeRange(file, start, end - start);
        } catch (const VorentaError& e) {
            error = QString::fromStdString(e.description());
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            // Posted to the application, which outlives every view; the view may be gone.
            QCoreApplication::instance(),
            [self, generation, audio = std::move(audio), error] {
                // A later request or a stop came first: this decode is stale.
                if (!self || generation != self->generation_ || !self->sessions_.activeSession())
                    return;
                // Both failure paths close the session before failed is emitted, so isPlaying() is
                // already false for the handler.
                if (error.isEmpty()) {
                    const QString problem = self->output_->start(audio);
                    if (problem.isEmpty()) return;
                    self->sessions_.stop();
                    emit self->failed(problem);
                } else {
                    self->sessions_.stop();
                    emit self->failed(error);
                }
            },
            Qt::QueuedConnection);
    });
    return true;
}

void RangePlayer::stop() {
    // The output is silenced only when a session was actually stopped; a stop with nothing
    // playing, or for another tag, leaves it alone.
    if (sessions_.stop()) silence();
}

void RangePlayer::stop(const std::string& session) {
    if (sessions_.stop(session)) silence();
}

void RangePlayer::settle() {
    // The controller may already have stopped the session itself; this brings the device in line
    // with the session book.
    if (!sessions_.activeSession()) silence();
}

void RangePlayer::silence() {
    // The generation is raised before the device stops, so a decode that completes afterwards
    // cannot restart sound.
    ++generation_;
    output_->stop();
}

}  // namespace vorenta::ui
