#pragma once
// The file dialogs the main window opens, behind functions so tests can answer them. Each returns
// the chosen path, or nothing when the user cancelled.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace vorenta::ui {

struct SaveRequest {
    QString proposedName;  // file name only
    QString startFolder;   // the source's folder when it exists, else empty (the dialog's own)
    QStringList filters;   // name filters, the exact type first ("SRT (*.srt)", …)
};

struct FileDialogs {
    // Choose one media file to transcribe.
    std::function<std::optional<QString>(QWidget* parent)> chooseInput;
    // Choose a saved transcript to open.
    std::function<std::optional<QString>(QWidget* parent)> chooseTranscript;
    // Choose where to save; folders may be created.
    std::function<std::optional<QString>(QWidget* parent, const SaveRequest&)> chooseSaveLocation;

    // The desktop's own dialogs.
    static FileDialogs standard();
};

}  // namespace vorenta::ui
