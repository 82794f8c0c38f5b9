// The decisions of the devices page, the pairing panel and the rename sheet, without a display.
#include <gtest/gtest.h>

#include "ui/pages/devices_presenters.h"
#include "ui/pages/devices_test_support.h"

namespace gavelink::devices {
namespace {

using testing::device;
using testing::pairingNow;

// A code is grouped only at exactly six characters, as two blocks of three; five, seven and empty
// inputs come back unchanged. "012345" keeps its leading zero, so the code is handled as text and
// not as a number.
TEST(DevicesPresenters, CodeIsGroupedOnlyWhenSixCharactersLong) {
    const struct { std::string value, shown; } cases[] = {
        {"123456", "123 456"}, {"012345", "012 345"}, {"12345", "12345"}, {"1234567", "1234567"}, {"", ""},
    };
    // Each row streams its input after a failure, so the report names the case that broke.
    for (const auto& c : cases) EXPECT_EQ(groupedCode(c.value), c.shown) << c.value;
}

// Each row gives the seconds until expiry and the attempts left. The minutes and seconds round
// down, so 299.2 reads 4:59. One attempt takes the singular. The warning tint starts below 60
// seconds; exactly 60 has none. A past expiry, -12, is clamped to 0:00 and a remaining value of 0.
TEST(DevicesPresenters, CountdownTextAndTint) {
    const Date now = pairingNow();
    const struct {
        double remaining;
        int64_t attempts;
        std::string shown;
        bool warning;
        double shownRemaining;
    } cases[] = {
        {300, 5, "5:00 left · 5 attempts left", false, 300},
        {299.2, 5, "4:59 left · 5 attempts left", false, 299.2},
        {60.0, 3, "1:00 left · 3 attempts left", false, 60},
        {59.9, 1, "0:59 left · 1 attempt left", true, 59.9},
        {0.4, 0, "0:00 left · 0 attempts left", true, 0.4},
        {-12, 2, "0:00 left · 2 attempts left", true, 0},
    };
    for (const auto& c : cases) {
        // The expiry is offset from the same fixed now that is passed in, so the remaining time
        // equals c.remaining exactly, with no clock drift.
        const Countdown got = countdown(PairingCode{"123456", now + c.remaining, c.attempts}, now);
        // The line is rendered through the English localization, so the expected strings are
        // English.
        EXPECT_EQ(AppLocalization("en").text(got.line).toStdString(), c.shown) << c.remaining;
        EXPECT_EQ(got.warning, c.warning) << c.remaining;
        // The tolerance absorbs floating error from adding seconds to a Date and subtracting them
        // again. 0.4 stays 0.4 here even though the text already reads 0:00.
        EXPECT_NEAR(got.remaining, c.shownRemaining, 1e-3) << c.remaining;
    }
}

// While a code is present the line is always the countdown, whatever expiry is remembered. Without
// a code, nothing remembered means no line. A remembered expiry at or before now (equality counts)
// means the code expired. One still in the future means the code vanished early: used up or
// unavailable.
TEST(DevicesPresenters, LastExpiryTellsExpiredFromUsedUp) {
    const Date now = pairingNow();
    const struct {
        bool hasCode;
        std::optional<Date> lastExpiry;
        CodeLine line;
    } cases[] = {
        {true, std::nullopt, CodeLine::countdown},
        {true, now - 10, CodeLine::countdown},
        {false, std::nullopt, CodeLine::none},
        {false, now, CodeLine::expired},
        {false, now - 1, CodeLine::expired},
        {false, now + 1, CodeLine::usedOrUnavailable},
    };
    for (const auto& c : cases) EXPECT_EQ(codeLine(c.hasCode, c.lastExpiry, now), c.line);

    // The remembered expiry follows each present code and survives its disappearance.
    const PairingCode first{"111111", now + 300, 5}, second{"222222", now + 500, 5};
    // With nothing remembered and no code the result stays empty, which codeLine turns into
    // CodeLine::none.
    std::optional<Date> last = nextLastExpiry(std::nullopt, std::nullopt);
    EXPECT_FALSE(last);
    last = nextLastExpiry(last, first);
    EXPECT_EQ(last, first.expiresAt);
    last = nextLastExpiry(last, std::nullopt);
    EXPECT_EQ(last, first.expiresAt);
    // A newer code replaces the remembered expiry even though an older one is still held.
    last = nextLastExpiry(last, second);
    EXPECT_EQ(last, second.expiresAt);
}

// No candidates gives the no-IPv4 warning. Two candidates with nothing selected ask for an
// explicit choice. An explicit selection silences the warning. addressEntry shows the address, a
// middle dot, then the interface name.
TEST(DevicesPresenters, AddressWarningAndEntries) {
    const LANAddress::Candidate wifi{"wlan0", "192.168.1.24"}, vpn{"tun0", "10.8.0.2"};
    EXPECT_EQ(addressWarning({}, std::nullopt),
              "No usable IPv4 address for QR pairing. You can still use discovery or enter an IPv6 address on the "
              "iPhone.");
    EXPECT_EQ(addressWarning({wifi, vpn}, std::nullopt),
              "Choose an address explicitly when using a VPN or shared network.");
    EXPECT_EQ(addressWarning({wifi, vpn}, vpn), std::nullopt);
    EXPECT_EQ(addressEntry(wifi), "192.168.1.24 \u00b7 wlan0");
}

// Being in outdated wins over everything, even over unreadable registrations or a set that holds
// the id. Otherwise unreadable registrations give "Registration unknown". A readable set
// containing the id gives the one word without a warning. Any other set, even an empty one, means
// awaiting registration. The object name is the id behind an "outdated-pairing." or
// "push-registration." prefix.
TEST(DevicesPresenters, StateWordsAndIdentifiers) {
    using Set = std::optional<std::set<std::string>>;
    const struct {
        std::string id;
        Set registered;
        std::set<std::string> outdated;
        StateWord word;
    } cases[] = {
        {"a", Set{{"a"}}, {"a"}, {"Update Gavelink on this iPhone", true, "outdated-pairing.a"}},
        {"a", std::nullopt, {"a"}, {"Update Gavelink on this iPhone", true, "outdated-pairing.a"}},
        {"a", std::nullopt, {}, {"Registration unknown", true, "push-registration.a"}},
        {"a", Set{{"a"}}, {"b"}, {"Push registered", false, "push-registration.a"}},
        {"a", Set{{"b"}}, {}, {"Awaiting registration", true, "push-registration.a"}},
        {"a", Set{std::set<std::string>{}}, {}, {"Awaiting registration", true, "push-registration.a"}},
    };
    for (const auto& c : cases) {
        const StateWord got = stateWord(c.id, c.registered, c.outdated);
        EXPECT_EQ(got.key, c.word.key);
        EXPECT_EQ(got.warning, c.word.warning) << got.key;
        EXPECT_EQ(got.objectName, c.word.objectName) << got.key;
    }
    // Only the first eight characters are kept, which here cuts at the first hyphen. Inputs of
    // three or exactly eight characters come back whole.
    EXPECT_EQ(shortIdentifier("0f3a9c7e-55aa-4d1e"), "0f3a9c7e");
    EXPECT_EQ(shortIdentifier("abc"), "abc");
    EXPECT_EQ(shortIdentifier("12345678"), "12345678");
}

// With devices paired, unreadable registrations give the diagnostics notice. Any device missing
// from a readable set gives the awaiting notice, the empty set included. Only a set covering every
// device gives none.
TEST(DevicesPresenters, PushNotices) {
    using Set = std::optional<std::set<std::string>>;
    const std::string unreadable = "Push registrations could not be read. Check diagnostics in Settings.";
    const std::string awaiting =
        "Allow Gavelink notifications on the iPhones awaiting registration, then open Gavelink and connect to this "
        "computer.";
    const std::vector<PairedDevice> two{device("a", "A"), device("b", "B")};
    const struct {
        std::vector<PairedDevice> devices;
        Set registered;
        std::optional<std::string> notice;
    } cases[] = {
        {{}, std::nullopt, std::nullopt},  // nothing paired: no notice even when unreadable
        {{}, Set{std::set<std::string>{}}, std::nullopt},
        {two, std::nullopt, unreadable},
        {two, Set{std::set<std::string>{}}, awaiting},
        {two, Set{{"a"}}, awaiting},
        {two, Set{{"a", "b"}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pushNotice(c.devices, c.registered), c.notice);
}

// Surrounding whitespace, including a newline, is trimmed before the checks. Empty or
// whitespace-only drafts store nothing. 80 characters pass but 81 fail even with the spaces
// trimmed. An inner tab or format character rejects the name.
TEST(DevicesPresenters, DeviceNameNormalisation) {
    const std::string flag = "\U0001F1EF\U0001F1F5";  // one character, two scalars
    std::string eightyFlags;
    // Eighty flags are 160 scalars yet pass, while one more "x" fails, so the 80 limit counts
    // visible characters rather than scalars.
    for (int i = 0; i < 80; ++i) eightyFlags += flag;
    const struct {
        std::string draft;
        std::optional<std::string> stored;
    } cases[] = {
        {"Kitchen iPhone", "Kitchen iPhone"},
        {"  Kitchen iPhone \n", "Kitchen iPhone"},
        {"", std::nullopt},
        {" \t\n ", std::nullopt},
        {std::string(80, 'x'), std::string(80, 'x')},
        {" " + std::string(81, 'x') + " ", std::nullopt},
        {"Kitchen\tiPhone", std::nullopt},
        {"Kitchen\u200EiPhone", std::nullopt},  // a format character
        {eightyFlags, eightyFlags},
        {eightyFlags + "x", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each row starts from a fresh draft with the stored name "Old", so no state carries
        // between rows.
        RenameDraft draft("Old");
        draft.edit(c.draft);
        EXPECT_EQ(draft.normalized(), c.stored) << c.draft;
        // The rule text shows exactly when the draft cannot be stored, the empty draft included.
        EXPECT_EQ(draft.showsRule(), !c.stored) << c.draft;
    }
}

// canSave needs a valid trimmed name that differs from the original. beginSave returns that
// trimmed name and enters saving, or gives nullopt when there is nothing to save or a save is
// already pending. finish reports success only for a pending save, so one save closes the sheet at
// most once.
TEST(DevicesPresenters, RenameStateMachine) {
    RenameDraft draft("Old");
    EXPECT_FALSE(draft.canSave());  // unchanged
    draft.edit("  Old  ");
    EXPECT_FALSE(draft.canSave());  // the same name once trimmed
    EXPECT_EQ(draft.beginSave(), std::nullopt);
    draft.edit("  New ");
    ASSERT_TRUE(draft.canSave());
    EXPECT_EQ(draft.beginSave(), "New");
    EXPECT_TRUE(draft.saving());
    EXPECT_EQ(draft.beginSave(), std::nullopt);  // a second Return while the first is on its way

    // A failure returns false, so the sheet stays open. Saving ends, the reason is kept and the
    // raw draft, spaces included, is left for another try.
    EXPECT_FALSE(draft.finish(QStringLiteral("This iPhone is no longer paired.")));
    EXPECT_FALSE(draft.saving());
    EXPECT_EQ(draft.error(), QStringLiteral("This iPhone is no longer paired."));
    EXPECT_EQ(draft.draft(), "  New ");
    draft.edit("Newer");
    EXPECT_TRUE(draft.error());  // editing keeps the last reason
    EXPECT_EQ(draft.beginSave(), "Newer");
    EXPECT_FALSE(draft.error());  // the next save clears it
    EXPECT_TRUE(draft.finish(std::nullopt));
    EXPECT_FALSE(draft.finish(std::nullopt));  // an answer without a save closes nothing
}

}  // namespace
}  // namespace gavelink::devices
