#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace gavelink {

// Who listens on a loopback TCP port, read from the kernel's socket tables. On a shared machine
// another user's process could hold the service's port; the hook command must not hand that
// process the agent's prompts, nor take its answers as decisions.
enum class ListenerOwnership { currentUser, otherUser, noListener, unknown };

// Asks the kernel for its listening sockets only (sock_diag), which stays cheap however many
// connections the machine holds; reads the /proc tables when that is not available.
ListenerOwnership loopbackListenerOwnership(uint16_t port, uid_t uid);
// Who owns the socket at the other end of the connected TCP socket `fd` (IPv4, IPv6 or IPv4-mapped),
// by one exact lookup of that connection (no table is listed): `currentUser`, `otherUser`, or
// `unknown` when the kernel cannot tell (see `kernelSocketOwnership`). The service asks it of each
// caller on this computer as it accepts it. Reads the /proc tables where sock_diag does not
// describe the socket.
ListenerOwnership connectedPeerOwnership(int fd, uid_t uid);
// The same from the /proc tables under `procRoot` alone.
ListenerOwnership connectedPeerOwnership(int fd, uid_t uid, const std::string& procRoot);
// From the /proc tables under `procRoot`. `unknown` when they cannot be read.
ListenerOwnership loopbackListenerOwnership(uint16_t port, uid_t uid, const std::string& procRoot);
// Who holds the service's end of the hook command's connection `fd` to `port`. Asking the kernel
// who holds this one connection is far cheaper than listing every listener; where it cannot name
// the owner (not accepted yet, or read mid-accept), the listener on the port answers.
ListenerOwnership serviceOwnership(int fd, uint16_t port, uid_t uid);

// Where the lookups above ask: a sock_diag socket, and the /proc tables for what it does not
// describe. It learns, once, a kernel whose sock_diag cannot answer for TCP (no tcp_diag) and
// then reads the tables straight away, so a long-running service does not pay a failed request
// on every lookup. The functions above without a `procRoot` share one for the whole process;
// tests give their own, with a socket that plays back recorded answers. Safe to use from several
// threads.
class SocketOwnerLookup {
public:
    // `openDiag` gives a new socket to send sock_diag requests on and read their answers from,
    // which the lookup closes, or -1 where there is none.
    SocketOwnerLookup(std::function<int()> openDiag, std::string procRoot);

    ListenerOwnership loopbackListener(uint16_t port, uid_t uid);
    ListenerOwnership connectedPeer(int fd, uid_t uid);
    ListenerOwnership serviceEnd(int fd, uint16_t port, uid_t uid);

private:
    enum TcpDiag { untried, answers, cannotAnswer };
    void learn(int error);

    std::function<int()> openDiag_;
    std::string procRoot_;
    std::atomic<int> tcpDiag_{untried};
};

// One TCP socket as the kernel describes it, in a sock_diag answer or a line of /proc/net/tcp*.
struct KernelSocket {
    unsigned state = 0;  // a time-wait mini socket reports its sub-state here (FIN_WAIT2 among them)
    uint32_t uid = 0;
    uint64_t inode = 0;  // 0 where no file holds the socket
};

// Who holds `socket`. Only a socket that a file holds names its owner. One that no file holds
// (still in the listener's accept queue, orphaned by a close, a handshake or time-wait mini
// socket) reads uid 0 on kernels that take the owner from the file (Debian 12's 6.1 among them)
// and the listener's uid on later ones, whatever its state says: `unknown`. The kernel reads the
// owner and the inode one after the other, so an accept that gives the socket its file between
// the two reads shows it as root's with an inode: for anyone but root, uid 0 is `unknown` too
// (the hook command then asks who owns the listener, which always has its file).
ListenerOwnership kernelSocketOwnership(const KernelSocket& socket, uid_t uid);

// What one exact sock_diag lookup answered: the socket it describes, or instead the errno of an
// error message (ENOENT both for no such socket and for a kernel without a TCP handler), or
// nothing at all (the request could not be sent or its answer read).
struct DiagAnswer {
    enum class Kind { socket, error, none };
    Kind kind = Kind::none;
    int error = 0;
    KernelSocket socket;
};

// Decides from the answers of the lookups made, in order: the first socket described decides.
// Where none was, the kernel did not tell (no such socket in either family, no TCP handler, a
// failed request) and `std::nullopt` says to read the /proc tables, which tell those apart.
std::optional<ListenerOwnership> ownershipFromDiag(const std::vector<DiagAnswer>& answers, uid_t uid);

}  // namespace gavelink
