#pragma once
// How front ends learn that the controller's published state changed. Called on the owner thread
// after the new value is in place; an observer reads the controller to get it.
namespace vorenta {

enum class PublishedProperty {
    selectedURL,
    convertedAudioURL,
    isRunning,
    isProcessing,
    isRequestCancel,
    isReevaluatingSpeakers,
    progressText,
    transcriptionProgress,
    estimatedSecondsRemaining,
    segments,
    knownProfiles,
    settings,
    modelOverlay,
    dictionary,  // the custom dictionary's entries
    jsonExport,  // isExportingJSON, jsonExportProgress, jsonExportMessage
    isRequestCancelJSONExport,
    totalAudioDuration,
    modelAlerts,  // showModelRedownloadConfirm, showModelRedownloadComplete
};

class TranscriptionObserver {
public:
    virtual ~TranscriptionObserver() = default;
    virtual void publishedChanged(PublishedProperty property) = 0;
};

}  // namespace vorenta
