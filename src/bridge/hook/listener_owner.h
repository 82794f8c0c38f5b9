#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
// `unknown` when the kernel cannot tell (the other end's handshake still under way or already
// in TIME_WAIT). The hook command asks it of the service's end, the service of each hook caller.
// Reads the /proc tables when sock_diag is not available.
ListenerOwnership connectedPeerOwnership(int fd, uid_t uid);
// The same from the /proc tables under `procRoot` alone.
ListenerOwnership connectedPeerOwnership(int fd, uid_t uid, const std::string& procRoot);
// From the /proc tables under `procRoot`. `unknown` when they cannot be read.
ListenerOwnership loopbackListenerOwnership(uint16_t port, uid_t uid, const std::string& procRoot);

}  // namespace gavelink
