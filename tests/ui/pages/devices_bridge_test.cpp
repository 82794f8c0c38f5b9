// The devices page over the real application state and bridge: a phone pairs over HTTP with the
// code the page shows, and the page's rename and removal reach the pairing file through the
// state, whose answers (success or the bridge's refusal) the page then shows.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <nlohmann/json.hpp>

#include "app/app_state_fixture.h"
#include "app/pages/devices_ui_state.h"
#include "bridge/protocol.h"
#include "ui/main/widget_parts.h"
#include "ui/pages/devices_page.h"
#include "ui/pages/pairing_code_view.h"
#include "ui/pages/rename_device_sheet.h"

namespace gavelink {
namespace {

using testing::AppStateHarness;

// The name a device's row shows; null when no row names the device.
const ClampedText* deviceName(const QWidget& page, const QString& id) {
    return dynamic_cast<const ClampedText*>(page.findChild<QWidget*>(QStringLiteral("device-name.") + id));
}

nlohmann::json pairingFile(const AppStateHarness& h) {
    return nlohmann::json::parse(testing::readFile(h.storage() / PairingStore::kFileName));
}

// Asks for a code with the page's button and pairs a phone with the code the page shows.
// Returns the new pairing's id, or nothing when a step failed.
std::optional<std::string> pairThroughThePage(AppStateHarness& h, DevicesPage& page) {
    auto* code = page.findChild<QLabel*>(QStringLiteral("pairing-code"));
    page.findChild<QPushButton*>(QStringLiteral("pairing-code-button"))->click();
    if (!h.pumpUntil([&] { return h.state().pairing().pairingCode().has_value(); })) return std::nullopt;
    const std::string digits = code->text().remove(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(digits, h.state().pairing().pairingCode()->value);

    const nlohmann::json body = {
        {"code", digits}, {"installId", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"deviceName", "Test Phone"}};
    const auto paired = testing::httpRequest(h.state().service().port(), "POST", "/pair", body.dump(),
                                             {{"X-Gavelink-Protocol", std::to_string(kBridgeProtocolVersion)}});
    EXPECT_EQ(paired.status, 200) << paired.raw;
    if (!h.pumpUntil([&] { return h.state().pairing().pairings().size() == 1; })) return std::nullopt;
    return h.state().pairing().pairings()[0].id;
}

RenameDeviceSheet* renameThroughThePage(DevicesPage& page, const QString& id, const QString& name) {
    page.findChild<QPushButton*>(QStringLiteral("rename-pairing.") + id)->click();
    RenameDeviceSheet* sheet = page.renameSheet();
    if (!sheet) return nullptr;
    auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("rename-device-name"));
    field->setText(name);
    emit field->textEdited(field->text());
    sheet->save();
    return sheet;
}

void removeThroughThePage(DevicesPage& page, const QString& id) {
    page.findChild<QPushButton*>(QStringLiteral("remove-pairing.") + id)->click();
    ASSERT_TRUE(page.removeDialog());
    page.removeDialog()->findChild<QPushButton*>(QStringLiteral("confirm-remove-pairing"))->click();
}

TEST(DevicesPageOverBridge, PairRenameAndRemoveThroughThePage) {
    AppStateHarness h;
    h.refreshed();
    ASSERT_NE(h.state().service().port(), 0);
    AppStateDevices devices(h.state());
    DevicesPage page(devices);

    const auto paired = pairThroughThePage(h, page);
    ASSERT_TRUE(paired);
    const std::string id = *paired;
    const QString qid = QString::fromStdString(id);
    const ClampedText* name = deviceName(page, qid);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Test Phone");

    QPointer<RenameDeviceSheet> sheet = renameThroughThePage(page, qid, QStringLiteral(" Kitchen Phone "));
    ASSERT_TRUE(sheet);
    QString shownAsItCloses;
    QObject::connect(sheet, &QDialog::accepted, [&] {
        shownAsItCloses = deviceName(page, qid)->text();
    });
    ASSERT_TRUE(h.pumpUntil([&] { return !sheet; }));
    EXPECT_EQ(shownAsItCloses.toStdString(), "Kitchen Phone");
    EXPECT_EQ(deviceName(page, qid)->text(), "Kitchen Phone");
    EXPECT_NE(pairingFile(h).dump().find("\"Kitchen Phone\""), std::string::npos);

    removeThroughThePage(page, qid);
    ASSERT_TRUE(h.pumpUntil([&] { return h.state().pairing().pairings().empty(); }));
    EXPECT_EQ(deviceName(page, qid), nullptr);
    EXPECT_EQ(pairingFile(h).dump().find(id), std::string::npos);
    EXPECT_FALSE(h.state().pairing().pairingError());
}

// The pairing file cannot be replaced: the bridge's refusals come back through the state to the
// sheet and the page, and the device stays listed under its old name.
TEST(DevicesPageOverBridge, RefusedRenameAndRemovalShowOnThePage) {
    AppStateHarness::Settings settings;
    settings.defaults["ui.language"] = "en";
    AppStateHarness h(settings);
    h.refreshed();
    AppStateDevices devices(h.state());
    DevicesPage page(devices);
    const auto paired = pairThroughThePage(h, page);
    ASSERT_TRUE(paired);
    const QString qid = QString::fromStdString(*paired);

    // A folder where the file was: the store's replacing rename fails, whoever runs the test.
    const auto file = h.storage() / PairingStore::kFileName;
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "in-the-way");

    QPointer<RenameDeviceSheet> sheet = renameThroughThePage(page, qid, QStringLiteral("Kitchen Phone"));
    ASSERT_TRUE(sheet);
    auto* sheetError = sheet->findChild<QLabel*>(QStringLiteral("rename-device-error"));
    ASSERT_TRUE(h.pumpUntil([&] { return !sheetError->text().isEmpty(); }));
    EXPECT_EQ(sheetError->text(), "Could not save the device name. Check storage access and try again.");
    EXPECT_TRUE(sheet) << "the sheet stays open with its reason";
    sheet->reject();
    EXPECT_EQ(deviceName(page, qid)->text(), "Test Phone");

    auto* pageError = page.findChild<WarningLine*>(QStringLiteral("devices-error"));
    EXPECT_TRUE(pageError->isHidden());
    removeThroughThePage(page, qid);
    ASSERT_TRUE(h.pumpUntil([&] { return h.state().pairing().pairingError().has_value(); }));
    EXPECT_FALSE(pageError->isHidden());
    EXPECT_EQ(pageError->text(), QString::fromUtf8(Bridge::kRemovalFailedText));
    EXPECT_NE(deviceName(page, qid), nullptr);
}

}  // namespace
}  // namespace gavelink
