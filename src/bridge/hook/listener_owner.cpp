#include "bridge/hook/listener_owner.h"

#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace gavelink {

namespace {

// Would a connection to 127.0.0.1 reach a listener bound to this local address (hex as the
// kernel prints it)? Wildcards and the loopback addresses do.
bool reachesLoopback(const std::string& hexAddress) {
    if (hexAddress.size() == 8) {
        // IPv4, host byte order of a little-endian kernel: 0100007F is 127.0.0.1.
        return hexAddress == "00000000" || hexAddress.substr(6, 2) == "7F";
    }
    if (hexAddress.size() == 32) {
        if (hexAddress == std::string(32, '0')) return true;                       // ::
        if (hexAddress == "00000000000000000000000001000000") return true;         // ::1
        if (hexAddress.substr(0, 16) == "0000000000000000" && hexAddress.substr(16, 8) == "FFFF0000")
            return hexAddress.substr(30, 2) == "7F";                               // ::ffff:127.x
    }
    return false;
}

bool reachesLoopback(int family, const __be32 address[4]) {
    if (family == AF_INET) return address[0] == 0 || (ntohl(address[0]) >> 24) == 127;
    const bool any = address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0;
    const bool loopback = address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == htonl(1);
    const bool mapped = address[0] == 0 && address[1] == 0 && address[2] == htonl(0xffff) && (ntohl(address[3]) >> 24) == 127;
    return any || loopback || mapped;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Sends one request about TCP sockets to the kernel on the sock_diag socket `fd`.
bool sendDiagRequest(int fd, uint16_t flags, const inet_diag_req_v2& request) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = flags;
    message.request = request;
    message.request.sdiag_protocol = IPPROTO_TCP;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0;
}

// The listeners of one address family on `port` that a connection to 127.0.0.1 would reach,
// asked on the sock_diag socket `fd`: false when the kernel could not be asked.
bool diagListeners(int fd, int family, uint16_t port, uid_t uid, bool& mine, bool& other) {
    inet_diag_req_v2 request{};
    request.sdiag_family = static_cast<__u8>(family);
    request.idiag_states = 1u << TCP_LISTEN;
    if (!sendDiagRequest(fd, NLM_F_REQUEST | NLM_F_DUMP, request)) return false;
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE) return true;
            if (h->nlmsg_type == NLMSG_ERROR) return false;
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
            const auto* socketInfo = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            if (ntohs(socketInfo->id.idiag_sport) != port || !reachesLoopback(family, socketInfo->id.idiag_src)) continue;
            if (socketInfo->idiag_uid == uid) mine = true;
            else other = true;
        }
    }
}

}  // namespace

ListenerOwnership loopbackListenerOwnership(uint16_t port, uid_t uid) {
    bool mine = false, other = false;
    Descriptor diag;
    diag.fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag.fd < 0 || !diagListeners(diag.fd, AF_INET, port, uid, mine, other) ||
        !diagListeners(diag.fd, AF_INET6, port, uid, mine, other))
        return loopbackListenerOwnership(port, uid, "/proc");
    if (other) return ListenerOwnership::otherUser;
    return mine ? ListenerOwnership::currentUser : ListenerOwnership::noListener;
}

ListenerOwnership connectedPeerOwnership(int fd, uid_t uid) {
    sockaddr_in local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || local.sin_family != AF_INET ||
        peer.sin_family != AF_INET)
        return ListenerOwnership::unknown;
    Descriptor s;
    s.fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (s.fd < 0) return ListenerOwnership::unknown;
    inet_diag_req_v2 request{};
    request.sdiag_family = AF_INET;
    request.idiag_states = ~0u;
    // The other end as the kernel names it: its local address is our peer, its peer is us.
    request.id.idiag_sport = peer.sin_port;
    request.id.idiag_src[0] = peer.sin_addr.s_addr;
    request.id.idiag_dport = local.sin_port;
    request.id.idiag_dst[0] = local.sin_addr.s_addr;
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (!sendDiagRequest(s.fd, NLM_F_REQUEST, request)) return ListenerOwnership::unknown;
    alignas(nlmsghdr) char buffer[4096];
    ssize_t n;
    do {
        n = ::recv(s.fd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return ListenerOwnership::unknown;
    const auto* header = reinterpret_cast<const nlmsghdr*>(buffer);
    if (!NLMSG_OK(header, static_cast<int>(n)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return ListenerOwnership::unknown;
    const auto* info = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // Only a whole socket names its owner; one still in its handshake reads as uid 0.
    if (info->idiag_state != TCP_ESTABLISHED && info->idiag_state != TCP_CLOSE_WAIT && info->idiag_state != TCP_LISTEN)
        return ListenerOwnership::unknown;
    return info->idiag_uid == uid ? ListenerOwnership::currentUser : ListenerOwnership::otherUser;
}

ListenerOwnership loopbackListenerOwnership(uint16_t port, uid_t uid, const std::string& procRoot) {
    bool readAny = false;
    bool mine = false;
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        std::ifstream in(procRoot + table);
        if (!in) continue;
        readAny = true;
        std::string line;
        std::getline(in, line);  // column titles
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, owner;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> owner)) continue;
            if (state != "0A") continue;  // LISTEN
            auto colon = local.find(':');
            if (colon == std::string::npos) continue;
            unsigned long localPort = 0, ownerUid = 0;
            try {
                localPort = std::stoul(local.substr(colon + 1), nullptr, 16);
                ownerUid = std::stoul(owner);
            } catch (const std::exception&) {
                continue;
            }
            if (localPort != port || !reachesLoopback(local.substr(0, colon))) continue;
            if (static_cast<uid_t>(ownerUid) != uid) return ListenerOwnership::otherUser;
            mine = true;
        }
    }
    if (!readAny) return ListenerOwnership::unknown;
    return mine ? ListenerOwnership::currentUser : ListenerOwnership::noListener;
}

}  // namespace gavelink
