#include "phone/lan_address.h"

#include <algorithm>
#include <array>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include "platform/text.h"

namespace gavelink {

namespace {

bool startsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return s.starts_with(p); });
}

// Interface name classes. The original names are those of macOS ("en" for Ethernet and Wi-Fi,
// "utun"/"ppp"/"ipsec" for tunnels, "bridge" for bridges). Linux names the same kinds of
// interface differently, so each class also takes its Linux names: "eth…" and "wl…" are LAN
// interfaces like "en…" (which already covers enp3s0 and friends); "tun…", "wg…" and
// "tailscale…" are tunnels; "docker…", "br-…", "virbr…" and "veth…" are bridges.
bool isLANInterface(std::string_view name) { return startsWithAny(name, {"en", "eth", "wl"}); }

bool isTunnelOrBridge(std::string_view name) {
    return startsWithAny(name, {"utun", "ppp", "ipsec", "bridge", "tun", "wg", "tailscale", "docker", "br-", "virbr",
                                "veth"});
}

int score(const LANAddress::Candidate& c) {
    int s = 0;
    if (isLANInterface(c.interface)) s += 4;
    if (LANAddress::isPrivateIPv4(c.ip)) s += 2;
    if (isTunnelOrBridge(c.interface)) s -= 4;
    return s;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(sep, start);
        out.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) return out;
        start = pos + 1;
    }
}

// Bytes that are not UTF-8 become U+FFFD, so a strange interface name never drops an address.
std::string repairedUTF8(std::string_view s) {
    if (isValidUTF8(s)) return std::string(s);
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x80) out.push_back(static_cast<char>(c));
        else out += "\xEF\xBF\xBD";
    }
    return out;
}

}  // namespace

bool isValidIPv4(std::string_view text) {
    auto pieces = split(text, '.');
    if (pieces.size() != 4) return false;
    std::array<int, 4> octets{};
    for (size_t i = 0; i < 4; ++i) {
        auto p = pieces[i];
        if (p.empty() || p.size() > 3) return false;
        if (!std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
        if (p.size() > 1 && p[0] == '0') return false;
        int v = 0;
        for (char c : p) v = v * 10 + (c - '0');
        if (v > 255) return false;
        octets[i] = v;
    }
    if (octets[0] == 0 || octets[0] == 127 || octets[0] >= 224) return false;
    if (octets[0] == 169 && octets[1] == 254) return false;
    return true;
}

namespace LANAddress {

bool isPrivateIPv4(std::string_view text) {
    if (text.starts_with("10.") || text.starts_with("192.168.")) return true;
    if (!text.starts_with("172.")) return false;
    std::vector<std::string_view> pieces;
    for (auto p : split(text, '.'))
        if (!p.empty()) pieces.push_back(p);
    if (pieces.size() < 2) return false;
    long long second = 0;
    if (!parseInt64(pieces[1], second)) return false;
    return second >= 16 && second <= 31;
}

std::vector<Candidate> ranked(std::vector<Candidate> list) {
    std::erase_if(list, [](const Candidate& c) {
        return !isValidIPv4(c.ip) || c.interface.starts_with("awdl") || c.interface.starts_with("llw");
    });
    std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
        int sa = score(a), sb = score(b);
        if (sa != sb) return sa > sb;
        if (a.interface != b.interface) return a.interface < b.interface;
        return a.ip < b.ip;
    });
    return list;
}

std::optional<Candidate> preferred(std::vector<Candidate> list) {
    for (auto& c : ranked(std::move(list)))
        if (isLANInterface(c.interface)) return c;
    return std::nullopt;
}

std::vector<Candidate> candidates(const ifaddrs* list) {
    std::vector<Candidate> out;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char host[NI_MAXHOST] = {};
        if (getnameinfo(a->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) continue;
        out.push_back({repairedUTF8(a->ifa_name ? a->ifa_name : ""), repairedUTF8(host)});
    }
    return ranked(std::move(out));
}

std::vector<Candidate> candidates() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0 || !list) return {};
    auto out = candidates(list);
    freeifaddrs(list);
    return out;
}

}  // namespace LANAddress

}  // namespace gavelink
