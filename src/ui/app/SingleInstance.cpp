#include "app/SingleInstance.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

namespace vorenta::ui {

namespace {
constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 3000;
}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(name) {
    if (name_.isEmpty()) name_ = qEnvironmentVariable("VORENTA_INSTANCE_NAME");
    if (name_.isEmpty()) {
        // The user's runtime folder when there is one, so copies started with different
        // temporary folders still find each other.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        name_ = runtime.isEmpty() || !QFileInfo(runtime).isDir()
                    ? QStringLiteral("vorenta-%1").arg(getuid())
                    : QDir(runtime).filePath(QStringLiteral("vorenta-instance"));
    }
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

bool SingleInstance::handOverOrListen(const QStringList& files) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (socket.waitForConnected(kConnectTimeoutMs)) {
        socket.write(files.join('\n').toUtf8());
        socket.write("\n\n");  // end of message, also for an empty list
        socket.flush();
        bool written = socket.bytesToWrite() == 0 || socket.waitForBytesWritten(kWriteTimeoutMs);
        // Wait until the first copy has read it and hung up, so the message cannot be lost.
        socket.waitForDisconnected(kWriteTimeoutMs);
        if (written) return true;
    }
    // Nobody answers: a socket file left by a crashed copy would block listening.
    QLocalServer::removeServer(name_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(name_);
    return false;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->endsWith("\n\n")) return;
            QStringList files;
            for (const QByteArray& line : buffer->split('\n'))
                if (!line.isEmpty()) files << QString::fromUtf8(line);
            buffer->clear();
            socket->disconnectFromServer();
            emit activated(files);
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

}  // namespace vorenta::ui
