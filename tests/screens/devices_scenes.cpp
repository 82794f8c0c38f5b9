// Scenes of the devices page: with a code and its QR, without a code, three phones in their push
// states, and the rename sheet with the reason of a failed rename and with the rule shown once it
// was on screen.
#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include "phone/pairing_qr.h"
#include "screens/scene.h"
#include "ui/pages/devices_page.h"
#include "ui/pages/devices_test_support.h"
#include "ui/pages/rename_device_sheet.h"

namespace gavelink::screens {

namespace {

using testing::device;
using testing::FakeDevicesState;

const QSize kPageSize(900, 900);
const LANAddress::Candidate kWifi{"wlan0", "192.168.1.24"};
const LANAddress::Candidate kVpn{"tun0", "10.8.0.2"};

FakeDevicesState* baseState(const SceneContext& context) {
    auto* state = new FakeDevicesState;
    state->language = context.localization.identifier();
    state->addresses = {kWifi, kVpn};
    state->selected = kWifi;
    state->listeningPort = 48123;
    return state;
}

void showCode(FakeDevicesState& state, const std::string& value, double secondsLeft, int64_t attempts) {
    state.code = PairingCode{value, state.clock + secondsLeft, attempts};
    state.qr = PairingQR{"studio-workstation", kWifi.ip, state.listeningPort, value, state.code->expiresAt}.payload();
}

// The state lives as long as the page: both belong to one holder.
std::unique_ptr<QWidget> page(FakeDevicesState* state) {
    auto holder = std::make_unique<QWidget>();
    state->setParent(holder.get());
    auto* layout = new QVBoxLayout(holder.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DevicesPage(*state));
    return holder;
}

SceneRegistration withCode("devices.with-code", kPageSize, [](const SceneContext& c) {
    FakeDevicesState* state = baseState(c);
    showCode(*state, "482913", 251, 4);
    state->devices = {device("0f3a9c7e-55aa-4d1e-9b1c-2f1e0c9d8a7b", "Ana's iPhone")};
    state->registered = std::set<std::string>{state->devices[0].id};
    return page(state);
});

SceneRegistration withoutCode("devices.without-code", kPageSize, [](const SceneContext& c) {
    FakeDevicesState* state = baseState(c);
    state->selected.reset();
    state->listeningPort = 0;
    return page(state);
});

SceneRegistration threeRows("devices.three-rows", kPageSize, [](const SceneContext& c) {
    FakeDevicesState* state = baseState(c);
    showCode(*state, "105377", 42, 2);
    state->devices = {device("0f3a9c7e-55aa-4d1e", "Old iPhone 8 in the workshop drawer, kept for the oldest supported iOS"),
                      device("7c21d0aa-0b4f-4e2a", "Ana's iPhone"), device("e5b", "<b>Kitchen</b> iPad")};
    state->outdated = {state->devices[0].id};
    state->registered = std::set<std::string>{state->devices[1].id};
    state->outdatedAttempt = true;
    state->error = "Could not finish removing this pairing. Reopen Gavelink and retry.";
    return page(state);
});

SceneRegistration renameError("devices.rename-error", QSize(), [](const SceneContext& c) {
    FakeDevicesState* state = baseState(c);
    auto sheet = std::make_unique<RenameDeviceSheet>(*state, device("7c21d0aa", "Ana's iPhone"));
    state->setParent(sheet.get());
    // A save answered with the reason, as when the phone was removed meanwhile.
    auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("rename-device-name"));
    field->setText(QStringLiteral("Ana's work iPhone"));
    emit field->textEdited(field->text());
    sheet->save();
    state->renames.back().completion(c.localization.text(
        "This iPhone is no longer paired. Close this dialog and check the device list."));
    sheet->adjustSize();
    return sheet;
});

// The field emptied while the sheet is on screen: the rule appears after the sheet was laid out.
SceneRegistration renameRule("devices.rename-rule", QSize(), [](const SceneContext& c) {
    FakeDevicesState* state = baseState(c);
    auto sheet = std::make_unique<RenameDeviceSheet>(*state, device("7c21d0aa", "Ana's iPhone"));
    state->setParent(sheet.get());
    sheet->setAttribute(Qt::WA_DontShowOnScreen);
    sheet->show();
    QApplication::processEvents();
    auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("rename-device-name"));
    field->clear();
    emit field->textEdited(field->text());
    return sheet;
});

}  // namespace

}  // namespace gavelink::screens
