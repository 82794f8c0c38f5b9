/*
 * Display-free helpers for the Devices page and its pairing panel: they group the pairing code for
 * reading, build the countdown line, choose which code line to show, warn about addresses, choose
 * each phone's state word and the push notice, shorten pairing ids, track a rename draft, and
 * render the pairing QR image with libqrencode. RenameDraft expects beginSave before finish:
 * beginSave hands out the name to save and marks the draft busy, and finish ends that save and
 * records any error.
 */
#include "ui/pages/devices_presenters.h"

#include <qrencode.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "phone/device_name.h"

namespace gavelink::devices {

std::string groupedCode(const std::string& value) {
    // Only six-character codes are split, "123456" becoming "123 456"; any other length comes back
    // as it is.
    if (value.size() != 6) return value;
    return value.substr(0, 3) + " " + value.substr(3);
}

Countdown countdown(const PairingCode& code, Date now) {
    Countdown c;
    // Past expiry the time is held at zero rather than going negative.
    c.remaining = std::max(0.0, code.expiresAt.secondsSince(now));
    c.warning = c.remaining < kCountdownWarning;
    const auto whole = static_cast<long long>(std::floor(c.remaining));
    char time[32];
    // Whole seconds as minutes and seconds: 125.7 s floors to 125 and prints "2:05".
    std::snprintf(time, sizeof time, "%lld:%02lld", whole / 60, whole % 60);
    // An ICU-style message: the time fills {0} and the remaining attempts choose the plural form.
    c.line = {"{0} left · {1, plural, one {# attempt left} other {# attempts left}}", {std::string(time), int64_t{code.remainingAttempts}}};
    return c;
}

CodeLine codeLine(bool hasCode, std::optional<Date> lastExpiry, Date now) {
    if (hasCode) return CodeLine::countdown;
    // With no code, no expiry ever seen means nothing to show.
    if (!lastExpiry) return CodeLine::none;
    // An expiry at or before now reads as expired; a later one with the code gone reads as used or
    // unavailable.
    return *lastExpiry <= now ? CodeLine::expired : CodeLine::usedOrUnavailable;
}

std::optional<Date> nextLastExpiry(std::optional<Date> lastExpiry, const std::optional<PairingCode>& code) {
    // The last known expiry is kept when the code goes away, which is what lets codeLine tell
    // expired from used.
    return code ? std::optional<Date>(code->expiresAt) : lastExpiry;
}

std::optional<std::string> addressWarning(const std::vector<LANAddress::Candidate>& addresses,
                                          const std::optional<LANAddress::Candidate>& selected) {
    // No addresses at all is reported before a missing choice.
    if (addresses.empty())
        return "No usable IPv4 address for QR pairing. You can still use discovery or enter an IPv6 address on the "
               "iPhone.";
    if (!selected) return "Choose an address explicitly when using a VPN or shared network.";
    return std::nullopt;
}

std::string addressEntry(const LANAddress::Candidate& candidate) {
    return candidate.ip + " \u00b7 " + candidate.interface;
}

StateWord stateWord(const std::string& pairingId, const std::optional<std::set<std::string>>& registered,
                    const std::set<std::string>& outdated) {
    if (outdated.contains(pairingId)) return {"Update Gavelink on this iPhone", true, "outdated-pairing." + pairingId};
    const std::string name = "push-registration." + pairingId;
    // Unknown registrations count as a warning, like an unregistered phone.
    if (!registered) return {"Registration unknown", true, name};
    if (registered->contains(pairingId)) return {"Push registered", false, name};
    return {"Awaiting registration", true, name};
}

std::optional<std::string> pushNotice(const std::vector<PairedDevice>& pairings,
                                      const std::optional<std::set<std::string>>& registered) {
    if (pairings.empty()) return std::nullopt;
    // With phones paired, unreadable registrations give one notice, and any unregistered phone
    // gives the other; all registered gives none.
    if (!registered) return "Push registrations could not be read. Check diagnostics in Settings.";
    for (const auto& device : pairings)
        if (!registered->contains(device.id))
            return "Allow Gavelink notifications on the iPhones awaiting registration, then open Gavelink and "
                   "connect to this computer.";
    return std::nullopt;
}

std::string shortIdentifier(const std::string& pairingId) {
    // Pairing ids are ASCII; a stray multi-byte id is cut on a character boundary all the same.
    const QString id = QString::fromStdString(pairingId);
    QString out;
    int taken = 0;
    // Up to eight characters are taken, a surrogate pair counting as one and kept whole;
    // "abcdef0123" yields "abcdef01".
    for (int i = 0; i < id.size() && taken < 8; ++taken) {
        const int length = id.at(i).isHighSurrogate() && i + 1 < id.size() ? 2 : 1;
        out += id.mid(i, length);
        i += length;
    }
    return out.toStdString();
}

std::optional<std::string> RenameDraft::normalized() const { return phone_text::normalizedDeviceName(draft_); }

bool RenameDraft::canSave() const {
    // Nothing can be saved while a save is running, when the draft does not normalize to a valid
    // name, or when it equals the current name.
    if (saving_) return false;
    const auto name = normalized();
    return name && *name != current_;
}

std::optional<std::string> RenameDraft::beginSave() {
    if (!canSave()) return std::nullopt;
    // Marking the draft busy makes a second beginSave return nothing until finish is called.
    saving_ = true;
    error_.reset();
    return normalized();
}

bool RenameDraft::finish(std::optional<QString> message) {
    // A finish with no save running is ignored and reports false.
    if (!saving_) return false;
    saving_ = false;
    error_ = std::move(message);
    // True only when the save ended without an error message.
    return !error_;
}

QImage pairingQrImage(const std::string& payload) {
    constexpr int kQuietZone = 4;
    if (payload.empty()) return {};
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(payload.size()), reinterpret_cast<const unsigned char*>(payload.data()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) return {};
    const int width = code->width;
    // One pixel per module plus a four-module white border each side: a 25-module code makes a 33
    // by 33 image.
    const int side = width + 2 * kQuietZone;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < width; ++y) {
        uchar* line = image.scanLine(y + kQuietZone);
        for (int x = 0; x < width; ++x)
            if (code->data[y * width + x] & 1) line[x + kQuietZone] = 0;
    }
    return image;
}

}  // namespace gavelink::devices
