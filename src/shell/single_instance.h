#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
struct sockaddr_un;

namespace gavelink {

// One running application per user session (both would want the same hook port): the first holds
// a lock in the runtime folder and listens beside it; a later start asks it to show its window
// instead of starting a second service. Without a runtime folder, one per data folder.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role { primary, shownByPrimary, primaryNotAnswering };

    // `folder` holds the lock and the socket (the user's runtime folder in the application).
    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or asks the holder to show its window and waits up to `timeoutMs` for its
    // answer. A primary removes a socket left by a killed instance before it listens. Throws
    // std::system_error naming the lock file when it cannot be opened or locked for another reason
    // than a holder.
    Role claim(int timeoutMs = 5000);
    // The primary calls this for every later start's request.
    void onShowRequested(std::function<void()> show) { show_ = std::move(show); }

    QString socketPath() const;
    // The session's runtime folder ($XDG_RUNTIME_DIR) when it has one where the lock file can be
    // opened. Otherwise the folder "instance" inside the data folder (both made with mode 0700), so
    // that instances on different data folders never find each other, used only while it is a real
    // folder (no link) of this user's that nobody else may enter. Throws std::runtime_error naming
    // the folder when it is not.
    static QString defaultFolder(const std::filesystem::path& dataFolder);

private:
    // A later start's connection, until it has asked or its time is up.
    struct Peer {
        ~Peer();
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        QTimer expiry;
        QByteArray line;
    };
    static constexpr size_t kMaxPeers = 32;
    static constexpr int kPeerTimeoutMs = 5000;

    bool socketAddress(sockaddr_un& address);
    void listen();
    void acceptPeers();
    void readPeer(Peer* peer);
    void dropPeer(Peer* peer);
    Role askPrimaryToShow(int timeoutMs);

    QString folder_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int folderFd_ = -1;  // only while the socket's path is too long for an address
    std::unique_ptr<QSocketNotifier> listener_;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::function<void()> show_;
};

}  // namespace gavelink
