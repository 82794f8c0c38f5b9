#include "shell/single_instance.h"

#include <QDir>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/system_error.h"

namespace gavelink {

namespace {

constexpr char kShow[] = "show\n";
constexpr char kShown[] = "shown\n";
constexpr char kSocketName[] = "gavelink.sock";

QByteArray lockPathIn(const QString& folder) { return QDir(folder).filePath(QStringLiteral("gavelink.lock")).toLocal8Bit(); }

// Makes `folder` and opens the lock file in it: the descriptor, or -1 with errno as the open left it
// (a folder that could not be made shows there too).
int openLockIn(const QString& folder) {
    QDir().mkpath(folder);
    return ::open(lockPathIn(folder).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

}  // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::Peer::~Peer() {
    notifier.reset();
    if (fd >= 0) ::close(fd);
}

SingleInstance::~SingleInstance() {
    peers_.clear();
    listener_.reset();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (lockFd_ >= 0) ::close(lockFd_);
    if (folderFd_ >= 0) ::close(folderFd_);
}

QString SingleInstance::defaultFolder(const std::filesystem::path& dataFolder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        const QString folder = QString::fromLocal8Bit(runtime);
        const int fd = openLockIn(folder);
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
            return folder;
        }
        // A runtime folder that cannot hold the lock (not there, not writable, not a folder) must not
        // keep the application from starting: it is then one per data folder, as without the variable.
        logNotice("[Shell] the instance lock cannot be opened in XDG_RUNTIME_DIR (" + std::string(runtime) +
                  ": " + std::strerror(error) + "); it is kept in the data folder instead");
    }

    // A folder inside the data folder, which is the user's alone: a name in the shared temporary
    // folder could be taken first by another account, and then no start would get past it.
    const std::filesystem::path data = std::filesystem::absolute(dataFolder).lexically_normal();
    const std::string folder = (data / "instance").string();
    try {
        ensureDirectory(data, 0700);
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot create the folder " + folder + " for the instance lock: " + e.what());
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create the folder " + folder + " for the instance lock: " + std::strerror(errno));
    // What is there may have been made by hand, or by a copy of the data folder.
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

QString SingleInstance::socketPath() const { return QDir(folder_).filePath(QLatin1String(kSocketName)); }

SingleInstance::Role SingleInstance::claim(int timeoutMs) {
    lockFd_ = openLockIn(folder_);
    if (const int error = errno; lockFd_ < 0)
        throwErrno(error, "cannot open the instance lock " + lockPathIn(folder_).toStdString());
    // The kernel lets go of the lock when its holder dies, so a killed instance never blocks a start.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        listen();
        return Role::primary;
    }
    const int error = errno;
    ::close(lockFd_);
    lockFd_ = -1;
    // Only a lock held by someone else means another instance; any other failure is this one's.
    if (error != EWOULDBLOCK) throwErrno(error, "cannot take the instance lock " + lockPathIn(folder_).toStdString());
    return askPrimaryToShow(timeoutMs);
}

namespace {

bool addressOf(const QByteArray& bytes, sockaddr_un& address) {
    if (static_cast<size_t>(bytes.size()) >= sizeof address.sun_path) return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

// Waits for `events` on `fd` until `deadline`; false when the time is up or the socket failed.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<qint64>(deadline.remainingTime(), INT_MAX)));
        if (n > 0) return (p.revents & events) != 0;
        if (n == 0 || errno != EINTR) return false;
    }
}

}  // namespace

bool SingleInstance::socketAddress(sockaddr_un& address) {
    if (addressOf(socketPath().toLocal8Bit(), address)) return true;
    // The folder's path leaves no room in an address: the socket is reached through this process's
    // own handle on the folder, whose path is short whatever the folder's.
    if (folderFd_ < 0) folderFd_ = ::open(folder_.toLocal8Bit().constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) return false;
    return addressOf("/proc/self/fd/" + QByteArray::number(folderFd_) + "/" + kSocketName, address);
}

void SingleInstance::listen() {
    sockaddr_un address{};
    if (!socketAddress(address)) return;
    // A socket file without a live holder is left over from a killed instance.
    ::unlink(address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // Only this user may ask for the window: the socket is made without access for anyone else.
    const mode_t before = ::umask(077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(before);
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return;
    }
    listenFd_ = fd;
    listener_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(listener_.get(), &QSocketNotifier::activated, this, [this] { acceptPeers(); });
}

void SingleInstance::acceptPeers() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        // Later starts ask once and go; anything more is somebody else's, and is not kept waiting for.
        if (peers_.size() >= kMaxPeers) {
            ::close(fd);
            continue;
        }
        auto peer = std::make_unique<Peer>();
        peer->fd = fd;
        peer->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        Peer* raw = peer.get();
        connect(raw->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { readPeer(raw); });
        peer->expiry.setSingleShot(true);
        connect(&peer->expiry, &QTimer::timeout, this, [this, raw] { dropPeer(raw); });
        peer->expiry.start(kPeerTimeoutMs);
        peers_.push_back(std::move(peer));
    }
}

void SingleInstance::readPeer(Peer* peer) {
    char buffer[16];
    const ssize_t n = ::recv(peer->fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n > 0) peer->line.append(buffer, static_cast<qsizetype>(n));
    // One short line; anything longer or different is dropped with the connection.
    if (n > 0 && !peer->line.contains('\n') && peer->line.size() < static_cast<qsizetype>(sizeof kShow)) return;
    if (peer->line == kShow) {
        if (show_) show_();
        [[maybe_unused]] auto sent = ::send(peer->fd, kShown, sizeof kShown - 1, MSG_NOSIGNAL);
    }
    dropPeer(peer);
}

void SingleInstance::dropPeer(Peer* peer) {
    for (auto it = peers_.begin(); it != peers_.end(); ++it) {
        if (it->get() != peer) continue;
        // The notifier or timer that called us is still on the stack: the peer (and its socket) goes
        // once control is back in the event loop.
        std::shared_ptr<Peer> gone(std::move(*it));
        peers_.erase(it);
        gone->notifier->setEnabled(false);
        gone->expiry.stop();
        QTimer::singleShot(0, this, [gone] {});
        return;
    }
}

SingleInstance::Role SingleInstance::askPrimaryToShow(int timeoutMs) {
    sockaddr_un address{};
    if (!socketAddress(address)) return Role::primaryNotAnswering;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Role::primaryNotAnswering;
    const QDeadlineTimer deadline(timeoutMs);
    std::string answer;
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected && (errno == EINPROGRESS || errno == EAGAIN) && waitFor(fd, POLLOUT, deadline)) {
        int error = 0;
        socklen_t size = sizeof error;
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    if (connected && ::send(fd, kShow, sizeof kShow - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kShow - 1)) {
        char buffer[16];
        while (answer.find('\n') == std::string::npos && answer.size() < sizeof buffer && waitFor(fd, POLLIN, deadline)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) answer.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
        }
    }
    ::close(fd);
    return answer == kShown ? Role::shownByPrimary : Role::primaryNotAnswering;
}

}  // namespace gavelink
