#include "shell/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crypto.h"

namespace gavelink {

namespace {

constexpr char kShow[] = "show\n";
constexpr char kShown[] = "shown\n";

}  // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::defaultFolder(const std::filesystem::path& dataFolder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return QString::fromLocal8Bit(runtime);

    // Named for the user and the data folder; the digest keeps the name short enough for a socket path.
    const std::string data = std::filesystem::absolute(dataFolder).lexically_normal().string();
    const std::string name = "gavelink-" + std::to_string(::geteuid()) + "-" + sha256Hex(data).substr(0, 16);
    const std::string folder = (std::filesystem::path(QDir::tempPath().toStdString()) / name).string();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create the folder " + folder + " for the instance lock: " + std::strerror(errno));
    // Anyone may create names in the temporary folder: what is there may be another user's, or a
    // link to somewhere else, made before this start.
    struct stat info {};
    const char* problem = nullptr;
    if (::lstat(folder.c_str(), &info) != 0) problem = std::strerror(errno);
    else if (S_ISLNK(info.st_mode)) problem = "it is a symbolic link";
    else if (!S_ISDIR(info.st_mode)) problem = "it is not a folder";
    else if (info.st_uid != ::geteuid()) problem = "it belongs to another user";
    else if ((info.st_mode & 077) != 0) problem = "others may enter it (its mode is not 0700)";
    if (problem)
        throw std::runtime_error("the folder " + folder + " for the instance lock cannot be used: " + problem +
                                 ". Remove it, or set XDG_RUNTIME_DIR to a folder of your own.");
    return QString::fromStdString(folder);
}

QString SingleInstance::socketPath() const { return QDir(folder_).filePath(QStringLiteral("gavelink.sock")); }

SingleInstance::Role SingleInstance::claim(int timeoutMs) {
    QDir().mkpath(folder_);
    const QByteArray lockPath = QDir(folder_).filePath(QStringLiteral("gavelink.lock")).toLocal8Bit();
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The kernel lets go of the lock when its holder dies, so a killed instance never blocks a start.
    if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        // A socket file without a live holder is left over from a killed instance.
        QLocalServer::removeServer(socketPath());
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        server_->listen(socketPath());
        connect(server_.get(), &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* peer = server_->nextPendingConnection()) {
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                    // One short line; anything longer or different is dropped with the connection.
                    const QByteArray line = peer->readLine(16);
                    if (line != kShow) {
                        peer->abort();
                        return;
                    }
                    if (show_) show_();
                    peer->write(kShown);
                    peer->disconnectFromServer();
                });
            }
        });
        return Role::primary;
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs)) return Role::primaryNotAnswering;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(timeoutMs)) return Role::primaryNotAnswering;
    QByteArray answer;
    for (;;) {
        answer += socket.readAll();
        if (answer.contains('\n') || !socket.waitForReadyRead(timeoutMs)) break;
    }
    answer += socket.readAll();
    return answer == kShown ? Role::shownByPrimary : Role::primaryNotAnswering;
}

}  // namespace gavelink
