// The completion notice over a private session bus started by the test: nothing is sent while no
// notification service is there, and the notice arrives with its title and body once one is.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QtTest>

#include "app/DesktopNotifier.h"

using vorenta::ui::DesktopNotifier;

// A notification service that records what it is sent.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString app, summary, body;
        QVariantMap hints;
    };
    QList<Notice> received;
public slots:
    uint Notify(const QString& app, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        received.append({app, summary, body, hints});
        return static_cast<uint>(received.size());
    }
};

class DesktopNotifierTest : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifierTest(QString address) : address_(std::move(address)) {}
private slots:
    void noticeGoesToTheServiceOnlyWhenOneIsThere();

private:
    QString address_;
};

void DesktopNotifierTest::noticeGoesToTheServiceOnlyWhenOneIsThere() {
    DesktopNotifier notifier;
    const vorenta::UserNotification notice{"id-1", "Vorenta", "文字起こしが完了しました。"};

    FakeNotifications fake;
    QDBusConnection service = QDBusConnection::connectToBus(address_, QStringLiteral("service"));
    QVERIFY(service.isConnected());
    QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                   QDBusConnection::ExportAllSlots));

    // No service name on the bus yet: skipped silently.
    QVERIFY(!DesktopNotifier::serviceAvailable());
    notifier.post(notice);
    QTest::qWait(200);
    QVERIFY(fake.received.isEmpty());

    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QTRY_VERIFY(DesktopNotifier::serviceAvailable());
    notifier.post(notice);
    QTRY_COMPARE(fake.received.size(), 1);
    QCOMPARE(fake.received[0].app, QStringLiteral("Vorenta"));
    QCOMPARE(fake.received[0].summary, QStringLiteral("Vorenta"));
    QCOMPARE(fake.received[0].body, QStringLiteral("文字起こしが完了しました。"));
    QVERIFY(fake.received[0].hints.contains(QStringLiteral("sound-name")));
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
}

int main(int argc, char** argv) {
    // A bus of our own, so the test never reaches the desktop's.
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address")});
    if (!daemon.waitForStarted() || !daemon.waitForReadyRead(10000)) {
        qCritical("dbus-daemon could not be started");
        return 1;
    }
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    int status;
    {
        QApplication app(argc, argv);
        DesktopNotifierTest test(address);
        status = QTest::qExec(&test, argc, argv);
    }
    daemon.kill();
    daemon.waitForFinished();
    return status;
}

#include "DesktopNotifierTest.moc"
