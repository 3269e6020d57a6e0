#pragma once

#include <string>

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace zorvik::app {

// One window per work database. The first copy listens on a local socket in the user's runtime
// folder, named after the folder of its work database; a later copy started on the same folder
// hands its paths to the first one and ends, instead of failing on the work database that the
// first copy holds.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    explicit SingleInstance(const std::string& runDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket of the copy working in `runDirectory`: $XDG_RUNTIME_DIR/zorvik-dedup-<hash>.
    static QString SocketPathFor(const std::string& runDirectory);

    // Gives `paths` to a running copy and waits until it has them. False when no copy answers
    // (none runs, or it is stuck): this copy then starts on its own.
    bool HandOver(const QStringList& paths) const;
    // Starts listening for later copies; false when the socket cannot be made (they then fail
    // as they would without it).
    bool Listen();

  signals:
    // A later copy was started with these paths (possibly none).
    void Started(const QStringList& paths);

  private:
    void OnConnection();

    QString socketPath_;
    QLocalServer* server_ = nullptr;
};

}  // namespace zorvik::app
