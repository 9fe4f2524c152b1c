/*
 * Supplies the standard file choosers as callbacks; each returns nullopt when the dialog is
 * cancelled, which QFileDialog reports as an empty string.
 */
#include "mainwindow/FileDialogs.h"

#include <QDir>
#include <QFileDialog>

#include "audio/AudioExporter.h"

namespace vorenta::ui {

namespace {
QString mediaFilter() {
    QStringList patterns;
    for (const auto& t : AudioExporter::supportedInputTypes())
        for (const auto& e : t.extensions) {
            patterns << QStringLiteral("*.%1").arg(QString::fromStdString(e));
            // Both cases are listed so that names such as "*.MP3" also show; e.g. the extension
            // "mp3" gives "*.mp3 *.MP3".
            patterns << QStringLiteral("*.%1").arg(QString::fromStdString(e).toUpper());
        }
    return QStringLiteral("音声・動画ファイル (%1)").arg(patterns.join(' '));
}

std::optional<QString> nonEmpty(const QString& s) {
    if (s.isEmpty()) return std::nullopt;
    return s;
}
}  // namespace

FileDialogs FileDialogs::standard() {
    FileDialogs d;
    d.chooseInput = [](QWidget* parent) {
        return nonEmpty(QFileDialog::getOpenFileName(parent, QString(), QString(), mediaFilter()));
    };
    d.chooseTranscript = [](QWidget* parent) {
        return nonEmpty(QFileDialog::getOpenFileName(
            parent, QStringLiteral("文字起こしを開く"), QString(),
            QStringLiteral("Vorenta 文字起こし (*.vorenta.json);;JSON (*.json)")));
    };
    d.chooseSaveLocation = [](QWidget* parent, const SaveRequest& r) {
        // The dialog opens on the proposed name inside the start folder, or on the bare name when
        // no folder is given.
        const QString start =
            r.startFolder.isEmpty() ? r.proposedName : QDir(r.startFolder).filePath(r.proposedName);
        return nonEmpty(
            QFileDialog::getSaveFileName(parent, QString(), start, r.filters.join(";;")));
    };
    return d;
}

}  // namespace vorenta::ui
