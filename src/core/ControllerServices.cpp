// The controller's model alerts and its update check. Owner thread only; the update feed is
// fetched on a thread of its own so that this thread never waits for the network.
#include "core/TranscriptionViewModel.h"
#include "platform/UserDefaults.h"
#include "update/UpdateChecker.h"

namespace vorenta {

// Handles the model redownload alerts and the update check. The confirm flag and the complete
// acknowledgement each notify only when their state actually changes. checkForUpdates fetches the
// feed on updateThread_, then posts the conclusion back to the owner thread. updateCheckActive_
// prevents checks from overlapping until that posted task runs.
void TranscriptionViewModel::askModelRedownload() {
    if (showModelRedownloadConfirm_ || isBusy()) return;
    showModelRedownloadConfirm_ = true;
    notify(PublishedProperty::modelAlerts);
}

void TranscriptionViewModel::dismissModelRedownloadConfirm() {
    if (!showModelRedownloadConfirm_) return;
    showModelRedownloadConfirm_ = false;
    notify(PublishedProperty::modelAlerts);
}

void TranscriptionViewModel::confirmModelRedownload(bool diarization, bool whisper) {
    dismissModelRedownloadConfirm();
    redownloadModels(diarization, whisper);
}

void TranscriptionViewModel::acknowledgeModelRedownloadComplete() {
    if (!modelOverlay_.showModelRedownloadComplete) return;
    modelOverlay_.showModelRedownloadComplete = false;
    notify(PublishedProperty::modelOverlay);
    notify(PublishedProperty::modelAlerts);
}

void TranscriptionViewModel::checkForUpdates(bool silent, UpdateAlerts& alerts) {
    // A silent check runs only when the checker says one is due; the attempt is recorded before
    // the fetch starts.
    if (!defaults_ || updateCheckActive_) return;
    auto checker = std::make_shared<UpdateChecker>(*defaults_, alerts);
    if (silent && !checker->isDue()) return;
    checker->recordAttempt();
    updateCheckActive_ = true;
    // Joins the previous fetch thread before reassigning it, since assigning to a joinable
    // std::thread calls std::terminate.
    if (updateThread_.joinable()) updateThread_.join();
    updateThread_ = std::thread([this, checker, silent] {
        auto fetched = std::make_shared<UpdateChecker::FeedFetch>(
            UpdateChecker::fetchFeed(checker->versionURL(), checker->timeoutSeconds()));
        // The shared checker and fetch result are kept alive until conclude runs on the owner
        // thread.
        post([this, checker, fetched, silent] {
            updateCheckActive_ = false;
            checker->conclude(*fetched, silent);
        });
    });
}

}  // namespace vorenta
