// vorenta: the desktop application. One running copy per user: a later launch hands its files to
// the running copy and quits.
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QStringList>
#include <QUrl>

#include "app/DesktopApp.h"
#include "app/SingleInstance.h"
#include "audio/ProcessTempFolder.h"
#include "platform/ProcessSetup.h"

int main(int argc, char** argv) {
    vorenta::useFixedMmapThreshold();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorenta"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vorenta"));
    QApplication::setDesktopFileName(QStringLiteral("vorenta"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vorenta/vorenta.svg")));

    QStringList files;
    for (const QString& arg : QApplication::arguments().mid(1)) {
        if (arg.startsWith('-')) continue;
        // file:// addresses come from desktops that pass %u; paths from the rest.
        const QUrl url(arg);
        files << QFileInfo(url.isLocalFile() ? url.toLocalFile() : arg).absoluteFilePath();
    }

    vorenta::ui::SingleInstance instance;
    if (instance.handOverOrListen(files)) return 0;

    // Temporary audio left by copies that ended without cleaning up (a crash, a kill).
    vorenta::tempfiles::removeStaleTemporaryFiles();
    vorenta::ui::DesktopApp desktop;
    QObject::connect(&instance, &vorenta::ui::SingleInstance::activated, &desktop,
                     [&desktop](const QStringList& handed) { desktop.window().handOver(handed); });
    desktop.start(files);
    return app.exec();
}
