#include "app/single_instance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace zorvik::app {

namespace {

// A later copy gives up on a first one that does not answer within this time.
constexpr int kAnswerTimeoutMs = 5000;
constexpr char kAcknowledgement = '1';

}  // namespace

SingleInstance::SingleInstance(const std::string& runDirectory, QObject* parent)
    : QObject(parent), socketPath_(SocketPathFor(runDirectory)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::SocketPathFor(const std::string& runDirectory) {
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(runDirectory),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(16);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("zorvik-dedup-") + QString::fromLatin1(hash));
}

bool SingleInstance::HandOver(const QStringList& paths) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(kAnswerTimeoutMs)) {
        return false;
    }
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream << paths;
    socket.write(message);
    if (!socket.waitForBytesWritten(kAnswerTimeoutMs)) {
        return false;
    }
    // The first copy answers once it has the paths.
    while (socket.bytesAvailable() == 0) {
        if (!socket.waitForReadyRead(kAnswerTimeoutMs)) {
            return false;
        }
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAcknowledgement;
}

bool SingleInstance::Listen() {
    server_ = new QLocalServer(this);
    // Only this user may connect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
    if (server_->listen(socketPath_)) {
        return true;
    }
    // A socket left by a copy that was killed: this copy holds the work database's lock, so
    // no copy on the same folder runs.
    QLocalServer::removeServer(socketPath_);
    return server_->listen(socketPath_);
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QDataStream stream(socket);
            stream.startTransaction();
            QStringList paths;
            stream >> paths;
            if (!stream.commitTransaction()) {
                return;  // more to come
            }
            socket->putChar(kAcknowledgement);
            socket->flush();
            socket->disconnectFromServer();
            emit Started(paths);
        });
    }
}

}  // namespace zorvik::app
