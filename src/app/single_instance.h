#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

namespace gavelink {

// One running application per user: the first holds a lock in the runtime folder and listens
// beside it; a later start asks it to show its window instead of starting a second service.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role { primary, shownByPrimary, primaryNotAnswering };

    // `folder` holds the lock and the socket (the user's runtime folder in the application).
    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or asks the holder to show its window and waits up to `timeoutMs` for its
    // answer. A primary removes a socket left by a killed instance before it listens.
    Role claim(int timeoutMs = 5000);
    // The primary calls this for every later start's request.
    void onShowRequested(std::function<void()> show) { show_ = std::move(show); }

    QString socketPath() const;
    static QString defaultFolder();

private:
    QString folder_;
    int lockFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> show_;
};

}  // namespace gavelink
