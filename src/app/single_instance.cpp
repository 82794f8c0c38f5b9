/*
 * Decides whether this process is the user's only running copy by taking an exclusive flock on a
 * lock file in the folder. The holder listens on a local socket beside it and answers each exact
 * "show" line by calling the show callback and replying. Any other process connects to that
 * socket, sends the line and waits for the one-line reply. The lock descriptor and the server stay
 * open for the object's life and are closed by the destructor.
 */
#include "app/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace gavelink {

namespace {

// Request and answer are single newline-ended lines, compared as exact bytes.
constexpr char kShow[] = "show\n";
constexpr char kShown[] = "shown\n";

}  // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::defaultFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // When no runtime location is known the temporary folder takes its place.
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder;
}

QString SingleInstance::socketPath() const { return QDir(folder_).filePath(QStringLiteral("gavelink.sock")); }

SingleInstance::Role SingleInstance::claim(int timeoutMs) {
    QDir().mkpath(folder_);
    const QByteArray lockPath = QDir(folder_).filePath(QStringLiteral("gavelink.lock")).toLocal8Bit();
    // A failed open leaves -1 and falls through to the asking side, just as a lock held elsewhere
    // does.
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The kernel lets go of the lock when its holder dies, so a killed instance never blocks a start.
    if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        // A socket file without a live holder is left over from a killed instance.
        QLocalServer::removeServer(socketPath());
        server_ = std::make_unique<QLocalServer>();
        // Only the same user may connect to the socket.
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        server_->listen(socketPath());
        connect(server_.get(), &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* peer = server_->nextPendingConnection()) {
                // Each peer deletes itself once disconnected, whether after an answer or an abort.
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                    // One short line; anything longer or different is dropped with the connection.
                    const QByteArray line = peer->readLine(16);
                    if (line != kShow) {
                        peer->abort();
                        return;
                    }
                    // The answer is sent even when no show callback has been set.
                    if (show_) show_();
                    peer->write(kShown);
                    peer->disconnectFromServer();
                });
            }
        });
        return Role::primary;
    }
    // The loser drops its descriptor so it holds nothing on the lock file.
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    // Every wait gets the full timeoutMs, so the whole exchange can take several times that long.
    if (!socket.waitForConnected(timeoutMs)) return Role::primaryNotAnswering;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(timeoutMs)) return Role::primaryNotAnswering;
    QByteArray answer;
    for (;;) {
        // Reading goes on until a newline arrives or a wait ends without data.
        answer += socket.readAll();
        if (answer.contains('\n') || !socket.waitForReadyRead(timeoutMs)) break;
    }
    answer += socket.readAll();
    // Anything but exactly "shown\n", extra bytes included, counts as no answer.
    return answer == kShown ? Role::shownByPrimary : Role::primaryNotAnswering;
}

}  // namespace gavelink
