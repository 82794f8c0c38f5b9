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
// Who owns the socket that receives what the connected TCP socket `fd` sends, by one exact
// lookup of that connection (no table is listed): `currentUser`, `otherUser`, or `unknown` when
// the kernel cannot tell yet (the other end's handshake still under way, no sock_diag).
ListenerOwnership connectedPeerOwnership(int fd, uid_t uid);
// From the /proc tables under `procRoot`. `unknown` when they cannot be read.
ListenerOwnership loopbackListenerOwnership(uint16_t port, uid_t uid, const std::string& procRoot);

}  // namespace gavelink
