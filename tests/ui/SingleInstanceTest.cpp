// One running copy: a second launch of the real program hands its file to the first and quits.
#include <unistd.h>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "Sandbox.h"
#include "app/SingleInstance.h"

using vorenta::ui::SingleInstance;

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void secondLaunchHandsOverItsFileAndQuits();
    void secondCopyInProcessHandsOverItsFiles();
    void socketLeftByACrashedCopyDoesNotBlockTheNextStart();
};

namespace {
QString uniqueName(const char* what) {
    return QStringLiteral("vorenta-test-%1-%2-%3")
        .arg(getpid())
        .arg(QLatin1String(what))
        .arg(QDateTime::currentMSecsSinceEpoch());
}
}  // namespace

void SingleInstanceTest::secondLaunchHandsOverItsFileAndQuits() {
    vorenta::test::Sandbox box;
    const QString name = uniqueName("process");
    SingleInstance first(name);
    QVERIFY(!first.handOverOrListen({}));
    QVERIFY(first.isListening());
    QSignalSpy spy(&first, &SingleInstance::activated);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORENTA_INSTANCE_NAME"), name);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    // A relative path: the running copy must get it absolute, from the second's folder.
    second.setWorkingDirectory(QString::fromStdString(box.root().string()));
    second.start(QStringLiteral(VORENTA_APP), {QStringLiteral("会議 1.m4a")});
    QVERIFY(second.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 15000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    const QStringList files = spy.at(0).at(0).toStringList();
    QCOMPARE(files, QStringList{QString::fromStdString((box.root() / "会議 1.m4a").string())});
}

void SingleInstanceTest::secondCopyInProcessHandsOverItsFiles() {
    const QString name = uniqueName("inproc");
    SingleInstance first(name);
    QVERIFY(!first.handOverOrListen({}));
    QSignalSpy spy(&first, &SingleInstance::activated);
    struct Case {
        QStringList files;
    } cases[] = {{{}}, {{"/a/b.wav"}}, {{"/x/一.m4a", "/y/二.mp3"}}};
    for (const auto& c : cases) {
        spy.clear();
        // The second copy blocks until the first has read the message, so it runs on a thread
        // while this one serves the first copy's event loop.
        std::atomic<int> handed{-1};
        std::thread second([&] {
            SingleInstance other(name);
            handed = other.handOverOrListen(c.files) ? 1 : 0;
        });
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
        second.join();
        QCOMPARE(handed.load(), 1);
        QCOMPARE(spy.at(0).at(0).toStringList(), c.files);
    }
}

void SingleInstanceTest::socketLeftByACrashedCopyDoesNotBlockTheNextStart() {
    const QString name = uniqueName("stale");
    {
        // A server that is gone without removing its socket file, as after a crash.
        QLocalServer crashed;
        crashed.setSocketOptions(QLocalServer::UserAccessOption);
        QVERIFY(crashed.listen(name));
        const QString socketPath = crashed.fullServerName();
        crashed.close();
        QFile(socketPath).open(QIODevice::WriteOnly);  // the leftover file
    }
    SingleInstance next(name);
    QVERIFY(!next.handOverOrListen({QStringLiteral("/f.wav")}));
    QVERIFY(next.isListening());
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
