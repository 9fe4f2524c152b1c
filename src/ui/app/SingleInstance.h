#pragma once
// One running copy per user. The first copy listens on a local socket; a later copy hands it the
// files it was given (absolute paths, one per line, UTF-8) and quits. The first copy raises its
// window and opens the first of them.
#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace vorenta::ui {

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // `name` identifies the socket; empty = $VORENTA_INSTANCE_NAME, else
    // "$XDG_RUNTIME_DIR/vorenta-instance", else "vorenta-<user id>" in the temporary folder.
    explicit SingleInstance(QString name = {}, QObject* parent = nullptr);

    // Tries to hand `files` to a running copy; true when one took them (this copy should quit).
    // Otherwise starts listening (removing a socket a crashed copy left) and returns false.
    bool handOverOrListen(const QStringList& files);

    bool isListening() const { return server_.isListening(); }
    const QString& name() const { return name_; }

signals:
    // A later copy started; `files` may be empty (it only wants the window raised).
    void activated(const QStringList& files);

private:
    void accept();
    QString name_;
    QLocalServer server_;
};

}  // namespace vorenta::ui
