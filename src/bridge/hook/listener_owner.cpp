#include "bridge/hook/listener_owner.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <optional>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <utility>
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

// What a listener dump has answered so far.
struct ListenerDump {
    bool done = false;
    int error = 0;  // the errno the dump failed with; 0 when it did not
    bool mine = false, other = false;
};

// Reads one buffer of a listener dump's answer: the listeners of `family` on `port` that a
// connection to 127.0.0.1 would reach, until the DONE that ends the dump. A dump the kernel could
// not make ends in a DONE that carries the error (-ENOENT from inet_diag without tcp_diag), or
// in an error message where sock_diag itself has no handler.
void readListenerDump(const char* data, int size, int family, uint16_t port, uid_t uid, ListenerDump& dump) {
    for (auto* h = reinterpret_cast<const nlmsghdr*>(data); NLMSG_OK(h, size); h = NLMSG_NEXT(h, size)) {
        if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
            int status = 0;
            if (h->nlmsg_len >= NLMSG_LENGTH(sizeof status)) std::memcpy(&status, NLMSG_DATA(h), sizeof status);
            dump.done = true;
            // An error message without an error (an acknowledgement nobody asked for) is no answer either.
            if (h->nlmsg_type == NLMSG_ERROR) dump.error = status < 0 ? -status : EPROTO;
            else dump.error = status < 0 ? -status : 0;
            return;
        }
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
        const auto* socketInfo = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        if (ntohs(socketInfo->id.idiag_sport) != port || !reachesLoopback(family, socketInfo->id.idiag_src)) continue;
        if (socketInfo->idiag_uid == uid) dump.mine = true;
        else dump.other = true;
    }
}

// Dumps the sockets of one address family in `states` on the sock_diag socket `fd`, noting the
// listeners on `port` that a connection to 127.0.0.1 would reach: 0, or the errno of the failure
// (EIO where the kernel could not be asked or its answer read).
int dumpListeners(int fd, int family, uint32_t states, uint16_t port, uid_t uid, bool& mine, bool& other) {
    inet_diag_req_v2 request{};
    request.sdiag_family = static_cast<__u8>(family);
    request.idiag_states = states;
    if (!sendDiagRequest(fd, NLM_F_REQUEST | NLM_F_DUMP, request)) return EIO;
    alignas(nlmsghdr) char buffer[16384];
    ListenerDump dump;
    while (!dump.done) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return EIO;
        readListenerDump(buffer, static_cast<int>(n), family, port, uid, dump);
    }
    mine = mine || dump.mine;
    other = other || dump.other;
    return dump.error;
}

// The two ends of a connected socket, each as the four 32-bit words of an IPv6 address in network
// order (IPv4 as ::ffff:a.b.c.d) and a port in host order.
struct SocketEnd {
    uint32_t words[4] = {0, 0, 0, 0};
    uint16_t port = 0;
};
struct SocketPair {
    SocketEnd local, peer;
    bool ipv4 = false;  // both ends IPv4 or IPv4-mapped
};

bool readEnd(const sockaddr_storage& address, SocketEnd& end) {
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        end.words[2] = htonl(0xffff);
        end.words[3] = in.sin_addr.s_addr;
        end.port = ntohs(in.sin_port);
        return true;
    }
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        std::memcpy(end.words, &in6.sin6_addr, sizeof end.words);
        end.port = ntohs(in6.sin6_port);
        return true;
    }
    return false;
}

bool isMapped(const SocketEnd& end) { return end.words[0] == 0 && end.words[1] == 0 && end.words[2] == htonl(0xffff); }

bool connectionEnds(int fd, SocketPair& pair) {
    sockaddr_storage local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || !readEnd(local, pair.local) ||
        !readEnd(peer, pair.peer))
        return false;
    pair.ipv4 = isMapped(pair.local) && isMapped(pair.peer);
    return true;
}

// One exact lookup of the socket at the other end of `pair`, in `family`'s form: its local end is
// our peer and its peer is us. No table is listed, so this costs the same however many
// connections the machine holds.
DiagAnswer diagConnectionOwner(int fd, int family, const SocketPair& pair) {
    inet_diag_req_v2 request{};
    request.sdiag_family = static_cast<__u8>(family);
    request.idiag_states = ~0u;
    request.id.idiag_sport = htons(pair.peer.port);
    request.id.idiag_dport = htons(pair.local.port);
    if (family == AF_INET) {
        request.id.idiag_src[0] = pair.peer.words[3];
        request.id.idiag_dst[0] = pair.local.words[3];
    } else {
        std::memcpy(request.id.idiag_src, pair.peer.words, sizeof pair.peer.words);
        std::memcpy(request.id.idiag_dst, pair.local.words, sizeof pair.local.words);
    }
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    DiagAnswer answer;
    if (!sendDiagRequest(fd, NLM_F_REQUEST, request)) return answer;
    alignas(nlmsghdr) char buffer[4096];
    ssize_t n;
    do {
        n = ::recv(fd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return answer;
    const auto* header = reinterpret_cast<const nlmsghdr*>(buffer);
    if (!NLMSG_OK(header, static_cast<int>(n))) return answer;
    if (header->nlmsg_type == NLMSG_ERROR) {
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return answer;
        answer.kind = DiagAnswer::Kind::error;
        answer.error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
        return answer;
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return answer;
    const auto* info = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    answer.kind = DiagAnswer::Kind::socket;
    answer.socket = {info->idiag_state, info->idiag_uid, info->idiag_inode};
    return answer;
}

// One line of /proc/net/tcp or tcp6, addresses as the kernel prints them.
struct TableSocket {
    std::string localAddress, remoteAddress;
    unsigned long localPort = 0, remotePort = 0;
    KernelSocket socket;
};

bool splitAddress(const std::string& text, std::string& address, unsigned long& port) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    address = text.substr(0, colon);
    try {
        port = std::stoul(text.substr(colon + 1), nullptr, 16);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Calls `visit` for every socket of the two tables under `procRoot` until it returns false;
// false when neither table could be read.
template <typename Visit>
bool readSocketTables(const std::string& procRoot, Visit visit) {
    bool readAny = false;
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        std::ifstream in(procRoot + table);
        if (!in) continue;
        readAny = true;
        std::string line;
        std::getline(in, line);  // column titles
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, owner, timeout, inode;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> owner >> timeout >> inode))
                continue;
            TableSocket socket;
            if (!splitAddress(local, socket.localAddress, socket.localPort) ||
                !splitAddress(remote, socket.remoteAddress, socket.remotePort))
                continue;
            try {
                socket.socket.state = static_cast<unsigned>(std::stoul(state, nullptr, 16));
                socket.socket.uid = static_cast<uint32_t>(std::stoul(owner));
                socket.socket.inode = std::stoull(inode);
            } catch (const std::exception&) {
                continue;
            }
            if (!visit(socket)) return true;
        }
    }
    return readAny;
}

// An address as the tables print it: each 32-bit word in the machine's own byte order, in hex;
// one word for the IPv4 table.
std::string tableAddress(const SocketEnd& end, bool ipv4Table) {
    char text[33];
    if (ipv4Table) {
        std::snprintf(text, sizeof text, "%08X", end.words[3]);
    } else {
        std::snprintf(text, sizeof text, "%08X%08X%08X%08X", end.words[0], end.words[1], end.words[2], end.words[3]);
    }
    return text;
}

ListenerOwnership connectionOwnerFromTables(const SocketPair& pair, uid_t uid, const std::string& procRoot) {
    const std::string peer4 = tableAddress(pair.peer, true), local4 = tableAddress(pair.local, true);
    const std::string peer6 = tableAddress(pair.peer, false), local6 = tableAddress(pair.local, false);
    std::optional<ListenerOwnership> found;
    const bool readAny = readSocketTables(procRoot, [&](const TableSocket& socket) {
        if (socket.localPort != pair.peer.port || socket.remotePort != pair.local.port) return true;
        const bool ipv4Entry = socket.localAddress.size() == 8;
        if (ipv4Entry && !pair.ipv4) return true;
        if (socket.localAddress != (ipv4Entry ? peer4 : peer6) || socket.remoteAddress != (ipv4Entry ? local4 : local6))
            return true;
        found = kernelSocketOwnership(socket.socket, uid);
        return false;
    });
    if (!readAny || !found) return ListenerOwnership::unknown;
    return *found;
}

}  // namespace

SocketOwnerLookup::SocketOwnerLookup(std::function<int()> openDiag, std::string procRoot)
    : openDiag_(std::move(openDiag)), procRoot_(std::move(procRoot)) {}

// An exact lookup's ENOENT says no such socket as well as no handler; a dump's says only the latter.
void SocketOwnerLookup::learn(int dumpError) {
    if (dumpError == ENOENT) {
        tcpDiag_.store(cannotAnswer, std::memory_order_relaxed);
    } else if (dumpError == 0) {
        int expected = untried;
        tcpDiag_.compare_exchange_strong(expected, answers, std::memory_order_relaxed);
    }
}

ListenerOwnership SocketOwnerLookup::loopbackListener(uint16_t port, uid_t uid) {
    if (tcpDiag_.load(std::memory_order_relaxed) != cannotAnswer) {
        Descriptor diag{openDiag_()};
        bool mine = false, other = false;
        int error = diag.fd < 0 ? EIO : dumpListeners(diag.fd, AF_INET, 1u << TCP_LISTEN, port, uid, mine, other);
        if (!error) error = dumpListeners(diag.fd, AF_INET6, 1u << TCP_LISTEN, port, uid, mine, other);
        learn(error);
        if (!error) {
            if (other) return ListenerOwnership::otherUser;
            return mine ? ListenerOwnership::currentUser : ListenerOwnership::noListener;
        }
    }
    return loopbackListenerOwnership(port, uid, procRoot_);
}

ListenerOwnership SocketOwnerLookup::connectedPeer(int fd, uid_t uid) {
    SocketPair pair;
    if (!connectionEnds(fd, pair)) return ListenerOwnership::unknown;
    if (tcpDiag_.load(std::memory_order_relaxed) != cannotAnswer) {
        Descriptor diag{openDiag_()};
        if (diag.fd >= 0) {
            // An IPv4 connection may have either kind of socket at the other end (an IPv6 one sees
            // mapped addresses); ask for the plain form first, which finds both in the usual case.
            std::vector<DiagAnswer> answers;
            if (pair.ipv4) answers.push_back(diagConnectionOwner(diag.fd, AF_INET, pair));
            if (answers.empty() || answers.back().kind != DiagAnswer::Kind::socket)
                answers.push_back(diagConnectionOwner(diag.fd, AF_INET6, pair));
            if (auto decided = ownershipFromDiag(answers, uid)) {
                learn(0);
                return *decided;
            }
            // Until a lookup has shown which kernel this is, a dump of no states at all (the
            // kernel walks no table for it) tells a missing TCP handler from a missing socket.
            if (answers.back().kind == DiagAnswer::Kind::error && answers.back().error == ENOENT &&
                tcpDiag_.load(std::memory_order_relaxed) == untried) {
                bool mine = false, other = false;
                learn(dumpListeners(diag.fd, AF_INET, 0, 0, uid, mine, other));
            }
        }
    }
    return connectionOwnerFromTables(pair, uid, procRoot_);
}

ListenerOwnership SocketOwnerLookup::serviceEnd(int fd, uint16_t port, uid_t uid) {
    const ListenerOwnership owner = connectedPeer(fd, uid);
    return owner == ListenerOwnership::unknown ? loopbackListener(port, uid) : owner;
}

namespace {

// Never destroyed: the service's threads may still ask while the process exits.
SocketOwnerLookup& systemLookup() {
    static auto* lookup = new SocketOwnerLookup(
        [] { return ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG); }, "/proc");
    return *lookup;
}

}  // namespace

ListenerOwnership loopbackListenerOwnership(uint16_t port, uid_t uid) { return systemLookup().loopbackListener(port, uid); }

ListenerOwnership connectedPeerOwnership(int fd, uid_t uid) { return systemLookup().connectedPeer(fd, uid); }

ListenerOwnership serviceOwnership(int fd, uint16_t port, uid_t uid) { return systemLookup().serviceEnd(fd, port, uid); }

ListenerOwnership connectedPeerOwnership(int fd, uid_t uid, const std::string& procRoot) {
    SocketPair pair;
    if (!connectionEnds(fd, pair)) return ListenerOwnership::unknown;
    return connectionOwnerFromTables(pair, uid, procRoot);
}

ListenerOwnership loopbackListenerOwnership(uint16_t port, uid_t uid, const std::string& procRoot) {
    bool mine = false, other = false;
    const bool readAny = readSocketTables(procRoot, [&](const TableSocket& socket) {
        if (socket.socket.state != TCP_LISTEN || socket.localPort != port || !reachesLoopback(socket.localAddress)) return true;
        if (socket.socket.uid == uid) mine = true;
        else other = true;
        return !other;
    });
    if (!readAny) return ListenerOwnership::unknown;
    if (other) return ListenerOwnership::otherUser;
    return mine ? ListenerOwnership::currentUser : ListenerOwnership::noListener;
}

ListenerOwnership kernelSocketOwnership(const KernelSocket& socket, uid_t uid) {
    if (socket.inode == 0) return ListenerOwnership::unknown;
    if (socket.uid == 0 && uid != 0) return ListenerOwnership::unknown;
    return socket.uid == uid ? ListenerOwnership::currentUser : ListenerOwnership::otherUser;
}

std::optional<ListenerOwnership> ownershipFromDiag(const std::vector<DiagAnswer>& answers, uid_t uid) {
    for (const DiagAnswer& answer : answers)
        if (answer.kind == DiagAnswer::Kind::socket) return kernelSocketOwnership(answer.socket, uid);
    return std::nullopt;
}

}  // namespace gavelink
