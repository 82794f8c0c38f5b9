// The devices page over the real application state and bridge: a phone pairs over HTTP with the
// code the page shows, and the page's rename and removal reach the pairing file.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <nlohmann/json.hpp>

#include "app/app_state_fixture.h"
#include "bridge/protocol.h"
#include "ui/pages/devices_page.h"
#include "ui/pages/devices_ui_state.h"

namespace gavelink {
namespace {

using testing::AppStateHarness;

nlohmann::json pairingFile(const AppStateHarness& h) {
    return nlohmann::json::parse(testing::readFile(h.storage() / PairingStore::kFileName));
}

TEST(DevicesPageOverBridge, PairRenameAndRemoveThroughThePage) {
    AppStateHarness h;
    h.state().refresh();
    ASSERT_NE(h.state().port(), 0);
    AppStateDevices devices(h.state());
    DevicesPage page(devices);

    auto* code = page.findChild<QLabel*>(QStringLiteral("pairing-code"));
    page.findChild<QPushButton*>(QStringLiteral("pairing-code-button"))->click();
    ASSERT_TRUE(h.pumpUntil([&] { return h.state().pairingCode().has_value(); }));
    const std::string digits = code->text().remove(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(digits, h.state().pairingCode()->value);

    const nlohmann::json body = {
        {"code", digits}, {"installId", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"deviceName", "Test Phone"}};
    const auto paired = testing::httpRequest(h.state().port(), "POST", "/pair", body.dump(),
                                             {{"X-Gavelink-Protocol", std::to_string(kBridgeProtocolVersion)}});
    ASSERT_EQ(paired.status, 200) << paired.raw;
    ASSERT_TRUE(h.pumpUntil([&] { return h.state().pairings().size() == 1; }));
    const std::string id = h.state().pairings()[0].id;
    const QString qid = QString::fromStdString(id);
    auto* name = page.findChild<QLabel*>(QStringLiteral("device-name.") + qid);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Test Phone");

    page.findChild<QPushButton*>(QStringLiteral("rename-pairing.") + qid)->click();
    QPointer<RenameDeviceSheet> sheet = page.renameSheet();
    ASSERT_TRUE(sheet);
    auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("rename-device-name"));
    field->setText(QStringLiteral(" Kitchen Phone "));
    emit field->textEdited(field->text());
    sheet->save();
    ASSERT_TRUE(h.pumpUntil([&] { return !sheet; }));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("device-name.") + qid)->text(), "Kitchen Phone");
    EXPECT_NE(pairingFile(h).dump().find("\"Kitchen Phone\""), std::string::npos);

    page.findChild<QPushButton*>(QStringLiteral("remove-pairing.") + qid)->click();
    ASSERT_TRUE(page.removeDialog());
    page.removeDialog()->findChild<QPushButton*>(QStringLiteral("confirm-remove-pairing"))->click();
    ASSERT_TRUE(h.pumpUntil([&] { return h.state().pairings().empty(); }));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("device-name.") + qid), nullptr);
    EXPECT_EQ(pairingFile(h).dump().find(id), std::string::npos);
    EXPECT_FALSE(h.state().pairingError());
}

}  // namespace
}  // namespace gavelink
