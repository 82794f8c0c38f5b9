// The devices page, its pairing panel and the rename sheet over a fake state.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVariantAnimation>

#include "phone/pairing_qr.h"
#include "ui/pages/devices_page.h"
#include "ui/main/symbol_test_support.h"
#include "ui/pages/devices_test_support.h"
#include "ui/pages/pairing_code_view.h"
#include "ui/pages/rename_device_sheet.h"
#include "ui/main/widget_parts.h"
#include "qt_main/dark_palette.h"
#include "qt_main/keyboard_focus.h"
#include "qt_main/event_wait.h"

namespace gavelink {
namespace {

using testing::device;
using testing::FakeDevicesState;

// Looks up a named descendant of type T. When it is absent, it records a non-fatal failure that
// names the object and returns null, so the caller can still stop with its own ASSERT or skip the
// object.
template <typename T>
T* child(const QWidget& root, const QString& name) {
    T* found = root.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// Named messages are either QLabel or WarningLine (the page's "devices-error" is a WarningLine),
// so both kinds are tried in that order. When neither exists, it returns an empty string after
// recording a failure.
QString labelText(const QWidget& root, const QString& name) {
    if (auto* label = root.findChild<QLabel*>(name)) return label->text();
    if (auto* line = root.findChild<WarningLine*>(name)) return line->text();
    ADD_FAILURE() << "no " << name.toStdString();
    return {};
}

// isVisibleTo(&root) judges visibility relative to the root, so checks work on panels that were
// never put on screen. A missing widget counts as a failure and reads as hidden.
bool shown(const QWidget& root, const QString& name) {
    auto* widget = root.findChild<QWidget*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget && widget->isVisibleTo(&root);
}

const LANAddress::Candidate kWifi{"wlan0", "192.168.1.24"};
const LANAddress::Candidate kVpn{"tun0", "10.8.0.2"};

// Builds the QR text from a name with non-ASCII characters, the Wi-Fi address, port 48123 and the
// code's value and expiry. The decode test then compares bytes that go beyond ASCII.
std::string payloadFor(const PairingCode& code) {
    return PairingQR{"Küche 台所", kWifi.ip, 48123, code.value, code.expiresAt}.payload();
}

// Follows one code through its life: none yet, shown, then gone before its expiry (used) and at
// its expiry (expired).
TEST(PairingPanel, WithoutCodeThenWithCodeThenAfterIt) {
    FakeDevicesState state;
    state.addresses = {kWifi, kVpn};
    state.selected = kWifi;
    PairingCodeView panel(state);

    EXPECT_EQ(labelText(panel, "pairing-code"), "Not generated");
    EXPECT_TRUE(child<PairingQrArea>(panel, "pairing-qr")->image().isNull());
    EXPECT_FALSE(shown(panel, "pairing-countdown"));
    EXPECT_FALSE(shown(panel, "pairing-code-expired"));
    EXPECT_FALSE(shown(panel, "pairing-code-used"));
    auto* button = child<QPushButton>(panel, "pairing-code-button");
    EXPECT_EQ(button->text(), "Generate Pairing Code");
    // With no listening port, the manual block shows an em dash for the port. The address still
    // shows the selected Wi-Fi IP.
    EXPECT_FALSE(button->isEnabled());  // no listening port yet
    EXPECT_TRUE(shown(panel, "pairing-waiting"));
    EXPECT_EQ(labelText(panel, "pairing-manual-port"), "\u2014");
    EXPECT_EQ(labelText(panel, "pairing-manual-address"), "192.168.1.24");

    state.listeningPort = 48123;
    // 299.5 seconds left reads as 4:59, so the countdown drops the part-second: 299.5 → 299 s → 4
    // min 59 s.
    state.code = PairingCode{"123456", state.clock + 299.5, 5};
    state.qr = payloadFor(*state.code);
    state.publish();
    // Six digits show in two groups of three; the bridge test strips the space before posting the
    // code.
    EXPECT_EQ(labelText(panel, "pairing-code"), "123 456");
    EXPECT_EQ(labelText(panel, "pairing-countdown-line"), "4:59 left · 5 attempts left");
    EXPECT_FALSE(child<PairingQrArea>(panel, "pairing-qr")->image().isNull());
    EXPECT_EQ(button->text(), "Refresh Pairing Code");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(shown(panel, "pairing-waiting"));
    // The panel keeps the expiry of the last code it saw. After the code disappears, that stored
    // time is what tells a used code from an expired one.
    EXPECT_EQ(panel.lastExpiry(), state.code->expiresAt);
    // The button only asks the state for a code; the fake counts the requests and does not publish
    // a new code by itself.
    button->click();
    EXPECT_EQ(state.codeRequests, 1);

    // Gone before its expiry: used up or withdrawn; once the expiry passes, expired.
    const Date expiry = state.code->expiresAt;
    // Dropping the code while the clock is still before its expiry reads as used up or withdrawn,
    // not expired.
    state.code.reset();
    state.qr.reset();
    state.publish();
    EXPECT_TRUE(shown(panel, "pairing-code-used"));
    EXPECT_FALSE(shown(panel, "pairing-code-expired"));
    EXPECT_TRUE(child<PairingQrArea>(panel, "pairing-qr")->image().isNull());
    // The clock is set exactly to the expiry and only refresh() runs, without a publish. Reaching
    // the expiry instant is already enough to count as expired.
    state.clock = expiry;
    panel.refresh();
    EXPECT_FALSE(shown(panel, "pairing-code-used"));
    EXPECT_TRUE(shown(panel, "pairing-code-expired"));
    EXPECT_EQ(labelText(panel, "pairing-code-expired"), "Code expired. Generate a new code.");
}

// A code with 60 seconds left has no warning. After 0.1 s, 59.9 s remain: the bar takes the
// "warning" property and reads 0:59.
TEST(PairingPanel, CountdownTurnsOrangeUnderAMinute) {
    FakeDevicesState state;
    state.code = PairingCode{"123456", state.clock + 60, 2};
    PairingCodeView panel(state);
    auto* bar = child<QProgressBar>(panel, "pairing-countdown");
    EXPECT_FALSE(bar->property("warning").toBool());
    state.clock = state.clock + 0.1;
    panel.refresh();
    EXPECT_TRUE(bar->property("warning").toBool());
    EXPECT_EQ(labelText(panel, "pairing-countdown-line"), "0:59 left · 2 attempts left");
}

// With no addresses, the picker is disabled and shows its placeholder, and the warning points to
// discovery or IPv6 instead.
TEST(PairingPanel, AddressPickerAndWarnings) {
    FakeDevicesState state;
    PairingCodeView panel(state);
    auto* picker = child<QComboBox>(panel, "pairing-address");
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_EQ(picker->currentText(), "Select an address");
    EXPECT_EQ(labelText(panel, "pairing-address-warning"),
              "No usable IPv4 address for QR pairing. You can still use discovery or enter an IPv6 address on the "
              "iPhone.");

    state.addresses = {kWifi, kVpn};
    state.publish();
    EXPECT_TRUE(picker->isEnabled());
    // Three items: the placeholder at index 0, then Wi-Fi and the VPN. With no explicit choice,
    // the VPN caution is shown.
    EXPECT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(2), "10.8.0.2 \u00b7 tun0");
    EXPECT_EQ(labelText(panel, "pairing-address-warning"),
              "Choose an address explicitly when using a VPN or shared network.");

    // Selecting the VPN explicitly hides the warning and moves the picker to that candidate's row,
    // index 2.
    state.selected = kVpn;
    state.publish();
    EXPECT_EQ(picker->currentIndex(), 2);
    EXPECT_FALSE(shown(panel, "pairing-address-warning"));
    // Emitting activated directly stands in for a user's pick. Row 1 records Wi-Fi, and row 0, the
    // placeholder, records a cleared selection as nullopt.
    picker->activated(1);
    picker->activated(0);
    ASSERT_EQ(state.selections.size(), 2u);
    EXPECT_EQ(state.selections[0], kWifi);
    EXPECT_EQ(state.selections[1], std::nullopt);
}

// The state republishes every second while a code counts down. Those ticks must not rebuild the
// list under an open popup, or the hovered row would be lost.
TEST(PairingPanel, AnOpenAddressListStaysOpenWhileTheCodeCountsDown) {
    FakeDevicesState state;
    state.addresses = {kWifi, kVpn};
    state.selected = kWifi;
    state.listeningPort = 37645;
    state.code = PairingCode{"123456", state.clock + 300, 5};
    PairingCodeView panel(state);
    auto* picker = child<QComboBox>(panel, "pairing-address");
    ASSERT_TRUE(testing::giveFocus(picker));
    picker->showPopup();
    ASSERT_TRUE(picker->view()->isVisible());
    // The view's hovered row is set apart from the combo's current index. The two must stay
    // different after the ticks: hover on row 2, selection on row 1.
    picker->view()->setCurrentIndex(picker->model()->index(2, 0));  // the pointer rests on the VPN

    // Three one-second ticks with the same addresses republish the state without changing the
    // list.
    for (int second = 1; second <= 3; ++second) {
        state.clock = state.clock + 1;
        state.publish();
    }
    EXPECT_TRUE(picker->view()->isVisible());
    EXPECT_EQ(picker->view()->currentIndex().row(), 2);
    EXPECT_EQ(picker->currentIndex(), 1);
    picker->hidePopup();

    // A new address is news: the list is filled again.
    state.addresses.push_back({"eth1", "192.168.7.3"});
    // A fourth item refills the list, and the selection stays on Wi-Fi at index 1.
    state.publish();
    EXPECT_EQ(picker->count(), 4);
    EXPECT_EQ(picker->currentIndex(), 1);
}

// Renders the QR widget to a PNG and reads it back with zbarimg. The test is skipped when that
// tool is not on the PATH.
TEST(PairingPanel, QrDecodesToTheExactPayloadBytes) {
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty()) GTEST_SKIP() << "zbarimg is not installed (scripts/setup installs it)";
    FakeDevicesState state;
    state.addresses = {kWifi};
    state.selected = kWifi;
    state.listeningPort = 48123;
    state.code = PairingCode{"654321", state.clock + 300, 5};
    state.qr = payloadFor(*state.code);
    PairingCodeView panel(state);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("qr.png"));
    // grab() paints the widget into a pixmap, so the PNG holds exactly what the panel would draw.
    ASSERT_TRUE(child<PairingQrArea>(panel, "pairing-qr")->grab().save(file));

    QProcess scan;
    // --raw prints only the symbol's data, -q silences the summary, and -Sbinary asks for the
    // bytes undecoded. Without it, the non-ASCII name could be re-encoded.
    scan.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), file});
    // Gives the scan up to 60 seconds before the test fails.
    ASSERT_TRUE(scan.waitForFinished(60'000));
    QByteArray bytes = scan.readAllStandardOutput();
    // zbarimg ends its output with a newline that is not part of the payload; it is dropped before
    // the byte-for-byte comparison.
    if (bytes.endsWith('\n')) bytes.chop(1);
    EXPECT_EQ(bytes.toStdString(), *state.qr);
}

// The manual block starts folded. Unfolded, it shows the port, and an em dash for the address
// because nothing is selected.
TEST(PairingPanel, ManualBlockFolds) {
    FakeDevicesState state;
    state.listeningPort = 48123;
    PairingCodeView panel(state);
    EXPECT_FALSE(shown(panel, "pairing-manual-block"));
    child<QToolButton>(panel, "pairing-manual")->click();
    EXPECT_TRUE(shown(panel, "pairing-manual-block"));
    EXPECT_EQ(labelText(panel, "pairing-manual-port"), "48123");
    EXPECT_EQ(labelText(panel, "pairing-manual-address"), "\u2014");
}

// ---- motion: driven by the animations' own clocks, never by waiting ----------------------------

QVariantAnimation* animation(const QWidget& root, const char* name) {
    // Every motion in the panel is a named QVariantAnimation, found by name like any other child.
    return child<QVariantAnimation>(root, QString::fromLatin1(name));
}

// Scans every animation under the root, of any kind. The tests use it to prove that nothing is
// moving.
bool anyRunning(const QWidget& root) {
    for (auto* a : root.findChildren<QAbstractAnimation*>())
        if (a->state() == QAbstractAnimation::Running) return true;
    return false;
}

// With no opacity effect installed, the widget draws fully opaque, so that case reads as 1.0.
double opacity(const QWidget& root, const char* name) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(child<QWidget>(root, QString::fromLatin1(name))->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// Setting the clock to the duration ends a running animation as if it had run out, so its
// end-of-motion work runs with no waiting.
void finish(QVariantAnimation* a) { a->setCurrentTime(a->duration()); }

// A five-minute code with five attempts and a matching QR. Publishing it is what makes the panel
// react.
void giveCode(FakeDevicesState& state, const std::string& value) {
    state.code = PairingCode{value, state.clock + 300, 5};
    state.qr = payloadFor(*state.code);
    state.publish();
}

// Removes code and QR together and publishes, as when the bridge withdraws a code.
void dropCode(FakeDevicesState& state) {
    state.code.reset();
    state.qr.reset();
    state.publish();
}

// Gives the panel an address, a selection and a port so a code and its QR can be shown. Nothing is
// published, so callers publish or build the panel afterwards.
void makeReady(FakeDevicesState& state) {
    state.addresses = {kWifi};
    state.selected = kWifi;
    state.listeningPort = 48123;
}

// Built with false as its second argument, the panel animates. The default construction in the
// reduced-motion test does not.
TEST(PairingPanelMotion, ACodeThatComesChangesOrGoesMovesTheCodeAndTheQr) {
    FakeDevicesState state;
    makeReady(state);
    giveCode(state, "111111");
    PairingCodeView panel(state, false);
    auto* qr = child<PairingQrArea>(panel, "pairing-qr");
    auto* qrTransition = animation(panel, "pairing-qr-transition");
    auto* codeMotion = animation(panel, "pairing-code-motion");
    // A code already present at construction appears without motion, with the QR at full
    // appearance.
    EXPECT_FALSE(anyRunning(panel)) << "the first look stands still";
    EXPECT_EQ(qr->appearance(), 1.0);

    // Between codes the panel moves; the QR only changes, as it neither comes nor goes.
    giveCode(state, "222222");
    // A new code replacing the old one runs the code motion. The QR already shown is swapped
    // without its transition.
    EXPECT_EQ(codeMotion->state(), QAbstractAnimation::Running);
    EXPECT_EQ(qrTransition->state(), QAbstractAnimation::Stopped);
    // At time zero the code area is fully transparent, so the new code fades in from nothing.
    codeMotion->setCurrentTime(0);
    EXPECT_EQ(opacity(panel, "pairing-code-area"), 0.0);
    finish(codeMotion);
    // The opacity effect is removed when the motion ends, so the settled code draws without an
    // effect.
    EXPECT_EQ(child<QWidget>(panel, "pairing-code-area")->graphicsEffect(), nullptr) << "no effect left behind";
    EXPECT_TRUE(shown(panel, "pairing-code-area"));
    // A publish with an unchanged code must start nothing.
    state.publish();  // a tick with the same code
    EXPECT_FALSE(anyRunning(panel));

    // The code goes: the QR shrinks to 0.96 and fades out over the placeholder.
    dropCode(state);
    // Losing the code runs both motions. The QR image is cleared at once, while its appearance
    // animates from 1 to 0.
    EXPECT_EQ(codeMotion->state(), QAbstractAnimation::Running);
    ASSERT_EQ(qrTransition->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(qr->image().isNull());
    // Halfway through, appearance lies strictly between 0 and 1; at the end it is 0, with the
    // image scaled to 0.96.
    qrTransition->setCurrentTime(qrTransition->duration() / 2);
    EXPECT_GT(qr->appearance(), 0.0);
    EXPECT_LT(qr->appearance(), 1.0);
    finish(qrTransition);
    EXPECT_EQ(qr->appearance(), 0.0);
    EXPECT_DOUBLE_EQ(qr->imageScale(), 0.96);

    // A new one: the QR grows from 0.96 and fades in.
    giveCode(state, "333333");
    // The reverse path: appearance goes from 0 to 1 and scale from 0.96 back to 1, with the new
    // image set.
    ASSERT_EQ(qrTransition->state(), QAbstractAnimation::Running);
    qrTransition->setCurrentTime(0);
    EXPECT_EQ(qr->appearance(), 0.0);
    finish(qrTransition);
    EXPECT_EQ(qr->appearance(), 1.0);
    EXPECT_DOUBLE_EQ(qr->imageScale(), 1.0);
    EXPECT_FALSE(qr->image().isNull());
}

// Unfolding the manual block starts a fade and a chevron turn together: opacity 0 → 1 and angle 0
// → 90 degrees.
TEST(PairingPanelMotion, TheManualBlockFadesAndTheChevronTurnsAQuarter) {
    FakeDevicesState state;
    makeReady(state);
    PairingCodeView panel(state, false);
    auto* button = child<QToolButton>(panel, "pairing-manual");
    auto* fade = animation(panel, "pairing-manual-fade");
    auto* turn = animation(panel, "pairing-manual-chevron");

    button->click();
    EXPECT_TRUE(panel.showsManual());
    EXPECT_TRUE(shown(panel, "pairing-manual-block"));
    ASSERT_EQ(fade->state(), QAbstractAnimation::Running);
    ASSERT_EQ(turn->state(), QAbstractAnimation::Running);
    fade->setCurrentTime(0);
    turn->setCurrentTime(0);
    EXPECT_EQ(opacity(panel, "pairing-manual-block"), 0.0);
    EXPECT_EQ(panel.chevronAngle(), 0.0);
    finish(fade);
    finish(turn);
    EXPECT_EQ(panel.chevronAngle(), 90.0);
    // As with the code area, the block's opacity effect is gone once the fade finishes.
    EXPECT_EQ(child<QWidget>(panel, "pairing-manual-block")->graphicsEffect(), nullptr);

    // Closing fades the block out; a redraw meanwhile leaves it to finish, then it is gone.
    button->click();
    // showsManual() flips at once, but the block stays visible while it fades. A refresh mid-fade
    // must not hide it early.
    EXPECT_FALSE(panel.showsManual());
    fade->setCurrentTime(fade->duration() / 2);
    panel.refresh();
    EXPECT_TRUE(shown(panel, "pairing-manual-block"));
    // Opened again halfway: it turns back from where it stands.
    button->click();
    EXPECT_GT(opacity(panel, "pairing-manual-block"), 0.0);
    // Closed again and run to the end: hidden, with the chevron back at 0 degrees.
    button->click();
    finish(fade);
    finish(turn);
    EXPECT_FALSE(shown(panel, "pairing-manual-block"));
    EXPECT_EQ(panel.chevronAngle(), 0.0);
}

// On a screen of ratio 2 the chevron is the theme's drawing for those pixels, turned or not.
TEST(PairingPanelMotion, TheChevronIsDrawnForTheScreensPixelRatio) {
    FakeDevicesState state;
    makeReady(state);
    PairingCodeView panel(state);
    auto* button = child<QToolButton>(panel, "pairing-manual");
    // A 12-pixel icon asked for at ratio 2 must come as 24×24 device pixels tagged with ratio 2,
    // matching the theme's drawing for that ratio.
    const QPixmap ahead = button->icon().pixmap(QSize(12, 12), 2.0);
    EXPECT_EQ(ahead.size(), QSize(24, 24));
    EXPECT_EQ(ahead.devicePixelRatio(), 2.0);
    EXPECT_EQ(testing::symbolCoverage(ahead.toImage()),
              testing::symbolCoverage(testing::themeDrawing("chevron.right", 12, 2.0)));
    button->click();
    ASSERT_EQ(panel.chevronAngle(), 90.0);
    const QPixmap turned = button->icon().pixmap(QSize(12, 12), 2.0);
    EXPECT_EQ(turned.size(), QSize(24, 24));
    // After the quarter turn, the drawn pixels must differ from the unturned chevron.
    EXPECT_NE(testing::symbolCoverage(turned.toImage()), testing::symbolCoverage(ahead.toImage()));
}

// Under reduced motion every change lands at once. Appearance and angle jump to their end values,
// and no effect or animation is left behind.
TEST(PairingPanelMotion, UnderReducedMotionEveryChangeShowsAtOnce) {
    FakeDevicesState state;
    makeReady(state);
    PairingCodeView panel(state);  // reduced, as the tests' desktop asks
    auto* qr = child<PairingQrArea>(panel, "pairing-qr");
    giveCode(state, "111111");
    EXPECT_EQ(qr->appearance(), 1.0);
    giveCode(state, "222222");
    child<QToolButton>(panel, "pairing-manual")->click();
    EXPECT_TRUE(shown(panel, "pairing-manual-block"));
    EXPECT_EQ(panel.chevronAngle(), 90.0);
    EXPECT_FALSE(anyRunning(panel));
    dropCode(state);
    EXPECT_EQ(qr->appearance(), 0.0);
    child<QToolButton>(panel, "pairing-manual")->click();
    EXPECT_FALSE(shown(panel, "pairing-manual-block"));
    EXPECT_EQ(panel.chevronAngle(), 0.0);
    EXPECT_FALSE(anyRunning(panel));
    for (const char* name : {"pairing-code-area", "pairing-manual-block"})
        EXPECT_EQ(child<QWidget>(panel, QString::fromLatin1(name))->graphicsEffect(), nullptr) << name;
}

// An empty list shows the empty message. Three rows are separated by two dividers, and per-row
// flags come from the state's outdated and registered sets.
TEST(DevicesPage, RowsStateWordsAndNotices) {
    FakeDevicesState state;
    DevicesPage page(state);
    EXPECT_TRUE(shown(page, "devices-empty"));
    EXPECT_FALSE(shown(page, "devices-push-notice"));

    state.devices = {device("0f3a9c7e-55aa", "<b>Old</b> phone"), device("b7", "Registered"),
                     device("c9d8e7f6a5", "Waiting")};
    state.outdated = {"0f3a9c7e-55aa"};
    state.registered = std::set<std::string>{"0f3a9c7e-55aa", "b7"};
    state.error = "Could not finish removing this pairing. Reopen Gavelink and retry.";
    state.outdatedAttempt = true;
    state.publish();
    EXPECT_FALSE(shown(page, "devices-empty"));
    EXPECT_EQ(page.findChildren<QFrame*>("device-divider").size(), 2);
    auto* name = dynamic_cast<ClampedText*>(child<QWidget>(page, "device-name.0f3a9c7e-55aa"));
    ASSERT_NE(name, nullptr);
    // Markup in a name is shown as literal text, never rendered.
    EXPECT_EQ(name->text(), "<b>Old</b> phone");
    // The long id shows as its leading "0f3a9c7e", while the short "b7" shows whole.
    EXPECT_EQ(labelText(page, "device-id.0f3a9c7e-55aa"), "0f3a9c7e");
    EXPECT_EQ(labelText(page, "device-id.b7"), "b7");
    EXPECT_EQ(labelText(page, "outdated-pairing.0f3a9c7e-55aa"), "Update Gavelink on this iPhone");
    EXPECT_EQ(labelText(page, "push-registration.b7"), "Push registered");
    EXPECT_EQ(labelText(page, "push-registration.c9d8e7f6a5"), "Awaiting registration");
    // The notice appears because one device is outside the registered set.
    EXPECT_EQ(labelText(page, "devices-push-notice"),
              "Allow Gavelink notifications on the iPhones awaiting registration, then open Gavelink and connect to "
              "this computer.");
    EXPECT_EQ(labelText(page, "devices-error"), QString::fromStdString(*state.error));
    EXPECT_TRUE(shown(page, "devices-outdated-attempt"));
    // The service's removal failure reads in the person's language, like the rest of the page.
    state.language = "ja";
    state.publish();
    EXPECT_EQ(labelText(page, "devices-error"),
              QStringLiteral("このペアリングの削除を完了できませんでした。Gavelink を開き直して再試行してください。"));
    state.language = "en";

    // An unknown registration set makes every row read "Registration unknown" and changes the
    // notice. Clearing the error hides its line.
    state.registered.reset();
    state.error.reset();
    state.publish();
    EXPECT_EQ(labelText(page, "push-registration.b7"), "Registration unknown");
    EXPECT_EQ(labelText(page, "devices-push-notice"),
              "Push registrations could not be read. Check diagnostics in Settings.");
    EXPECT_FALSE(shown(page, "devices-error"));
}

// A name too long for its row ends in "…" where it is cut; resting the pointer on it shows it
// whole, escaped, and screen readers hear it whole. The cut follows the font it is drawn in.
TEST(DevicesPage, ANameTooLongForItsRowEndsInAnEllipsisAndIsWholeInItsTooltip) {
    // 80 characters, with spaces and markup, and in one word.
    const QString names[] = {
        QStringLiteral("Ana's <b>iPhone</b> Fifteen Pro Max, the one kept in the top drawer at home now."),
        QStringLiteral("AnasiPhoneFifteenProMaxKeptInTheTopDrawerAtHomeNextToTheChargerAndTheWatchFive5s"),
    };
    // Each name is tested on a real, exposed window, because elision depends on laid-out widths.
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Both names are exactly 80 characters: one with spaces and markup, and one long word with
        // no break.
        ASSERT_EQ(name.size(), 80);
        FakeDevicesState state;
        state.devices = {device("0f3a9c7e", name.toStdString())};
        DevicesPage page(state);
        page.resize(900, 720);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        QWidget* shown = child<QWidget>(page, "device-name.0f3a9c7e");
        ASSERT_NE(shown, nullptr);
        // A ToolTip help event at (2, 2) is what hovering delivers, so the tooltip path runs
        // without moving the real pointer.
        QHelpEvent rest(QEvent::ToolTip, QPoint(2, 2), shown->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(shown, &rest);
        // Read as shown: without the zero-width spaces that let a name with no break wrap in the tooltip.
        EXPECT_EQ((QToolTip::isVisible() ? QToolTip::text() : QString()).remove(QChar(0x200B)).toStdString(),
                  ("<qt>" + name.toHtmlEscaped() + "</qt>").toStdString());
        QToolTip::hideText();
        auto* text = dynamic_cast<ClampedText*>(shown);
        EXPECT_NE(text, nullptr);
        if (!text) continue;
        const ClampedLines lines = text->shownLines();
        // One line, marked elided, ending in U+2026, whose text without the ellipsis is a prefix
        // of the name and fits the label's width.
        ASSERT_EQ(lines.lines.size(), 1);
        EXPECT_TRUE(lines.elided);
        EXPECT_TRUE(lines.lines[0].endsWith(QChar(0x2026))) << lines.lines[0].toStdString();
        EXPECT_TRUE(name.startsWith(lines.lines[0].chopped(1)));
        EXPECT_LE(QFontMetrics(text->font()).horizontalAdvance(lines.lines[0]), text->width());
        // Screen readers get the full name, not the cut line.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(text)->text(QAccessible::Name), name);

        // At a third of the font size the name fits, so nothing is elided and the tooltip is
        // empty.
        QFont small = text->font();
        small.setPointSizeF(small.pointSizeF() / 3);
        text->setFont(small);
        EXPECT_FALSE(text->shownLines().elided);
        EXPECT_EQ(text->elidedTextTip(), QString());
    }
}

// The confirmation is bound to the row it was opened from, not to whatever list is current when it
// is answered.
TEST(DevicesPage, RemovalActsOnTheDeviceItWasOpenedFor) {
    FakeDevicesState state;
    state.devices = {device("a", "Alpha"), device("b", "Beta")};
    DevicesPage page(state);

    // Cancelled, or closed any other way: nothing is sent.
    child<QPushButton>(page, "remove-pairing.a")->click();
    ASSERT_TRUE(page.removeDialog());
    for (QAbstractButton* b : page.removeDialog()->buttons())
        if (page.removeDialog()->buttonRole(b) == QMessageBox::RejectRole) b->click();
    // Lets the dialog's deferred close and deletion run before the next one opens.
    QCoreApplication::processEvents();
    child<QPushButton>(page, "remove-pairing.a")->click();
    ASSERT_TRUE(page.removeDialog());
    page.removeDialog()->reject();
    QCoreApplication::processEvents();
    EXPECT_TRUE(state.removals.empty());

    // The list changes under the open question; the answer still removes the phone asked about.
    child<QPushButton>(page, "remove-pairing.a")->click();
    QPointer<QMessageBox> box = page.removeDialog();
    ASSERT_TRUE(box);
    // The published list no longer holds "a", yet the confirmation still removes "a". Once
    // answered, the box is deleted.
    state.devices = {device("b", "Beta"), device("c", "Gamma")};
    state.publish();
    child<QPushButton>(*box, "confirm-remove-pairing")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(state.removals, std::vector<std::string>{"a"});
    EXPECT_FALSE(box);
}

// Destroying the page with a dialog open must neither send a removal nor crash when the dialog
// goes with it.
TEST(DevicesPage, PageCanGoWhileItsDialogsAreOpen) {
    FakeDevicesState state;
    state.devices = {device("a", "Alpha")};
    {
        auto page = std::make_unique<DevicesPage>(state);
        child<QPushButton>(*page, "remove-pairing.a")->click();
        ASSERT_TRUE(page->removeDialog());
        page.reset();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(state.removals.empty());
    {
        auto page = std::make_unique<DevicesPage>(state);
        // A rename saved just before the page is destroyed is still sent. Its completion is kept
        // by the fake state.
        child<QPushButton>(*page, "rename-pairing.a")->click();
        RenameDeviceSheet* sheet = page->renameSheet();
        ASSERT_TRUE(sheet);
        auto* field = child<QLineEdit>(*sheet, "rename-device-name");
        field->setText("Alpha 2");
        emit field->textEdited(field->text());
        sheet->save();
        page.reset();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(state.renames.size(), 1u);
    // Running the completion after the page and sheet are gone must not touch them.
    state.renames[0].completion(std::nullopt);  // the answer lands after the page went
}

// "Cancel" and "Save" sit in one button box with their roles, so they come in the desktop's order:
// the affirmative last on GNOME and macOS-like layouts, first on KDE and Windows-like ones.
TEST(RenameSheet, ButtonsComeInTheDesktopsOrder) {
    // The cancel button is whichever of the two is not Save, so the check does not depend on their
    // order.
    FakeDevicesState state;
    RenameDeviceSheet sheet(state, device("a", "Alpha"));
    sheet.show();
    auto* save = child<QPushButton>(sheet, "save-device-name");
    auto* box = qobject_cast<QDialogButtonBox*>(save->parentWidget());
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->buttons().size(), 2);
    QAbstractButton* cancel = box->buttons()[0] == save ? box->buttons()[1] : box->buttons()[0];
    EXPECT_EQ(box->buttonRole(save), QDialogButtonBox::AcceptRole);
    EXPECT_EQ(box->buttonRole(cancel), QDialogButtonBox::RejectRole);
    // The style's button-layout hint decides where the affirmative button goes.
    const auto layout = QDialogButtonBox::ButtonLayout(sheet.style()->styleHint(QStyle::SH_DialogButtonLayout));
    const bool affirmativeLast = layout == QDialogButtonBox::GnomeLayout || layout == QDialogButtonBox::MacLayout;
    EXPECT_EQ(save->x() > cancel->x(), affirmativeLast);
}

// The rule appears only once the sheet is on screen and the field is cleared: the sheet grows to
// hold its wrapped lines whole, under the field and above the buttons, and shrinks back when it goes.
TEST(RenameSheet, TheRuleShownLaterGetsTheLinesItWrapsOnto) {
    // Run under both the light and the dark palette, then restore the light one.
    const QPalette light = QApplication::palette();
    for (const auto& [theme, palette] : {std::pair{"light", light}, std::pair{"dark", testing::darkPalette()}}) {
        SCOPED_TRACE(theme);
        QApplication::setPalette(palette);
        FakeDevicesState state;
        RenameDeviceSheet sheet(state, device("a", "Alpha"));
        ASSERT_TRUE(testing::showSettled(&sheet));
        const int heightBefore = sheet.height();
        auto* field = child<QLineEdit>(sheet, "rename-device-name");
        field->selectAll();
        // Clearing the field reveals the rule only after the sheet is already on screen, which is
        // when the sheet must grow.
        QTest::keyClick(field, Qt::Key_Delete);
        ASSERT_TRUE(testing::settled(&sheet));

        auto* rule = child<QLabel>(sheet, "rename-device-rule");
        ASSERT_TRUE(rule->isVisible());
        // heightForWidth gives the height the wrapped text needs at the current width. More than
        // one and a half line spacings means it wraps onto two or more lines.
        const int needed = rule->heightForWidth(rule->width());
        EXPECT_GT(needed, rule->fontMetrics().lineSpacing() * 3 / 2) << "the rule wraps at this width";
        EXPECT_GE(rule->height(), needed) << "the rule is cut off";
        EXPECT_TRUE(sheet.rect().contains(rule->geometry()));
        auto* save = child<QPushButton>(sheet, "save-device-name");
        // The Save button starts below the rule and ends inside the sheet.
        EXPECT_GE(save->mapTo(&sheet, QPoint()).y(), rule->geometry().bottom());
        EXPECT_LE(save->mapTo(&sheet, QPoint(0, save->height())).y(), sheet.height());

        // Typing a valid name hides the rule, and the sheet returns to its height before.
        QTest::keyClicks(field, "Kitchen");
        ASSERT_TRUE(testing::settled(&sheet));
        EXPECT_FALSE(rule->isVisible());
        EXPECT_EQ(sheet.height(), heightBefore);
    }
    QApplication::setPalette(light);
}

// A large font on a short screen: the sheet stays within the screen's room and its buttons in it,
// and its words scroll.
TEST(RenameSheet, ALargeFontLeavesTheSheetAndItsButtonsOnTheScreen) {
    const QFont font = QApplication::font();
    QFont large = font;
    // About eight lines of text fill the screen's height.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Converts a tenth of the available height from pixels to points. For example, 1000 px at 96
    // dpi gives 100 px × 72 / 96 = 75 pt.
    large.setPointSizeF(screen->availableGeometry().height() / 10.0 * 72 / screen->logicalDotsPerInchY());
    QApplication::setFont(large);
    {
        FakeDevicesState state;
        RenameDeviceSheet sheet(state, device("a", "Alpha"));
        ASSERT_TRUE(testing::showSettled(&sheet));
        auto* field = child<QLineEdit>(sheet, "rename-device-name");
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        // Layout requests travel one widget up per round of the event loop.
        for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
        const QRect room = sheet.screen()->availableGeometry();
        // The frame fits the screen, Save stays inside the sheet, and the overflowing words scroll
        // in the body.
        EXPECT_LE(sheet.frameGeometry().height(), room.height());
        auto* save = child<QPushButton>(sheet, "save-device-name");
        const int top = save->mapTo(&sheet, QPoint()).y();
        EXPECT_GE(top, 0);
        EXPECT_LE(top + save->height(), sheet.height());
        auto* body = sheet.findChild<QScrollArea*>();
        ASSERT_NE(body, nullptr);
        EXPECT_GT(body->verticalScrollBar()->maximum(), 0);
    }
    // Restores the application font so later tests are unaffected.
    QApplication::setFont(font);
}

// Save is disabled while the name is unchanged or empty. An empty field shows the rule.
TEST(RenameSheet, SavesOnceAndStaysUntilTheAnswer) {
    FakeDevicesState state;
    const PairedDevice phone = device("a", "Alpha");
    RenameDeviceSheet sheet(state, phone);
    sheet.show();
    auto* field = child<QLineEdit>(sheet, "rename-device-name");
    auto* save = child<QPushButton>(sheet, "save-device-name");
    EXPECT_EQ(field->text(), "Alpha");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(shown(sheet, "rename-device-rule"));

    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_TRUE(shown(sheet, "rename-device-rule"));
    EXPECT_FALSE(save->isEnabled());
    // "  Kitchen " enables Save. Two Returns send a single request, with the name trimmed to
    // "Kitchen".
    QTest::keyClicks(field, "  Kitchen ");
    EXPECT_FALSE(shown(sheet, "rename-device-rule"));
    EXPECT_TRUE(save->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(state.renames.size(), 1u);
    EXPECT_EQ(state.renames[0].name, "Kitchen");
    // While a request is pending the field is disabled, and reject() (Escape) leaves the sheet
    // open.
    EXPECT_FALSE(field->isEnabled());
    sheet.reject();  // Escape while saving
    EXPECT_TRUE(sheet.isVisible());

    // A failure message keeps the sheet open, re-enables the field and shows the message. The
    // typed text stays untrimmed.
    state.renames[0].completion(
        QStringLiteral("This iPhone is no longer paired. Close this dialog and check the device list."));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(labelText(sheet, "rename-device-error"),
              "This iPhone is no longer paired. Close this dialog and check the device list.");
    EXPECT_EQ(field->text(), "  Kitchen ");

    // A second save hides the previous error. A nullopt completion means success, so the sheet
    // closes accepted.
    save->click();
    ASSERT_EQ(state.renames.size(), 2u);
    EXPECT_FALSE(shown(sheet, "rename-device-error"));
    state.renames[1].completion(std::nullopt);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace gavelink
