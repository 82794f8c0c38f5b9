#pragma once

#include <QImage>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_localization.h"
#include "phone/lan_address.h"
#include "phone/pairing_store.h"
#include "platform/date.h"

// The decisions of the devices page, its pairing panel and the rename sheet, as plain values so
// they are tested without a display. The widgets only show what these return.
namespace gavelink::devices {

inline constexpr double kCodeLifetime = 300;  // seconds a pairing code is valid
inline constexpr double kCountdownWarning = 60;

// "123456" reads "123 456"; any other length stays as issued.
std::string groupedCode(const std::string& value);

struct Countdown {
    double remaining = 0;  // seconds, never negative
    bool warning = false;  // under a minute: tinted orange instead of the accent
    UiText line;           // "m:ss left · n attempts left"
};
Countdown countdown(const PairingCode& code, Date now);

// What stands under the code row.
enum class CodeLine { countdown, none, expired, usedOrUnavailable };
CodeLine codeLine(bool hasCode, std::optional<Date> lastExpiry, Date now);
// The remembered expiry after the panel saw `code`: a present code's expiry, otherwise the last one.
std::optional<Date> nextLastExpiry(std::optional<Date> lastExpiry, const std::optional<PairingCode>& code);

// The one warning under the address picker, as a catalogue key; none when an address is chosen.
std::optional<std::string> addressWarning(const std::vector<LANAddress::Candidate>& addresses,
                                          const std::optional<LANAddress::Candidate>& selected);
std::string addressEntry(const LANAddress::Candidate& candidate);

// The word beside a device row.
struct StateWord {
    std::string key;
    bool warning = false;     // orange; otherwise the secondary colour
    std::string objectName;   // the row's automation name
};
StateWord stateWord(const std::string& pairingId, const std::optional<std::set<std::string>>& registered,
                    const std::set<std::string>& outdated);
// The notice under the device list, as a catalogue key.
std::optional<std::string> pushNotice(const std::vector<PairedDevice>& pairings,
                                      const std::optional<std::set<std::string>>& registered);
// The first eight characters of a pairing id (all of a shorter one), by user-perceived characters.
std::string shortIdentifier(const std::string& pairingId);

// The rename sheet's state: the draft, whether a rename is on its way and the last failure.
class RenameDraft {
public:
    explicit RenameDraft(std::string currentName) : current_(currentName), draft_(std::move(currentName)) {}

    const std::string& draft() const { return draft_; }
    void edit(std::string draft) { draft_ = std::move(draft); }
    bool saving() const { return saving_; }
    const std::optional<QString>& error() const { return error_; }

    // The draft as it would be stored; none when the naming rule refuses it.
    std::optional<std::string> normalized() const;
    bool showsRule() const { return !normalized(); }
    bool canSave() const;
    // Starts a save and returns the name to send; none when nothing is to be sent (already
    // saving, a refused draft, or the current name).
    std::optional<std::string> beginSave();
    // The outcome arrived; true when the sheet is to close.
    bool finish(std::optional<QString> message);

private:
    std::string current_;
    std::string draft_;
    bool saving_ = false;
    std::optional<QString> error_;
};

// The QR symbol of the exact payload bytes (byte mode, correction level M): one pixel per module,
// black on white, with a four-module quiet zone. A null image when the bytes cannot be encoded.
QImage pairingQrImage(const std::string& payload);

}  // namespace gavelink::devices
