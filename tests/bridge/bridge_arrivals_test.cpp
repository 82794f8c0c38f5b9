// Many permission requests at once: written together, published in the order they came, and
// one that cannot be stored is answered at once on its own.
#include <gtest/gtest.h>

#include <future>

#include "core/approvals/sqlite_db.h"
#include "platform/log.h"
#include "support/bridge_fixture.h"
#include "support/storage_faults.h"

using namespace gavelink;
using namespace gavelink::testing;
using namespace std::chrono_literals;

namespace {

class BridgeArrivalsTest : public ::testing::Test {
protected:
    BridgeArrivalsTest() : harness(settings()) {}

    BridgeHarness::Settings settings() {
        BridgeHarness::Settings s;
        s.allowlist = {projects.path().string()};
        s.onStorageOpened = [this](SQLiteDB& db) { commits.watch(db); };
        return s;
    }

    std::string permissionRequest(const std::string& session) {
        return gavelink::testing::claudePermissionRequest(projects.path().string(), session);
    }

    // Holds the bridge queue while `send` runs, so that everything it sends is waiting together
    // when the queue goes on.
    void whileTheQueueIsBusy(const std::function<void()>& send) {
        std::promise<void> release;
        std::promise<void> holding;
        harness.bridge().queue().post([&, gate = release.get_future().share()] {
            holding.set_value();
            gate.wait();
        });
        holding.get_future().wait();
        send();
        commits.reset();
        release.set_value();
    }

    std::string storedState(const std::string& session) {
        SQLiteDB side((harness.folder() / "Gavelink.sqlite").string());
        side.exec("PRAGMA busy_timeout = 5000");  // waits out the bridge's commits
        auto rows = side.query("SELECT state FROM approvals WHERE json LIKE ?", {"%\"sessionId\":\"" + session + "\"%"});
        return rows.empty() ? std::string() : rows.front();
    }

    TempDir projects;
    CommitCounter commits;  // outlives the bridge, whose connection calls it
    BridgeHarness harness;
};

TEST_F(BridgeArrivalsTest, ABurstIsWrittenInAFewTransactionsAndPublishedInOrder) {
    auto stream = harness.openEvents(harness.pairPhone());
    for (int i = 0; i < 4; ++i) readEvent(*stream);

    constexpr int kBurst = 150;
    std::vector<std::unique_ptr<RawConnection>> hooks;
    whileTheQueueIsBusy([&] {
        for (int i = 0; i < kBurst; ++i) {
            hooks.push_back(std::make_unique<RawConnection>(harness.port()));
            hooks.back()->send(permissionRequest("burst-" + std::to_string(i)));
        }
    });

    for (int i = 0; i < kBurst; ++i) {
        const std::string session = "burst-" + std::to_string(i);
        SCOPED_TRACE(session);
        EXPECT_EQ(readEvent(*stream).first, "history.changed");
        auto requested = readEvent(*stream);
        ASSERT_EQ(requested.first, "approval.requested");
        EXPECT_EQ(nlohmann::json::parse(requested.second).at("sessionId"), session);  // in the order they came
    }
    // Read only now: a reader beside the bridge would make its commits fail (the database sets
    // no busy timeout). That each was on disk before it was published is the crash test's.
    for (int i = 0; i < kBurst; ++i) EXPECT_EQ(storedState("burst-" + std::to_string(i)), "pending");
    // One per batch of what was waiting, not one per request.
    EXPECT_LE(commits.count(), 10);
    EXPECT_FALSE(hooks.front()->waitClosed(50ms));  // parked, waiting for a decision
}

TEST_F(BridgeArrivalsTest, ARequestThatCannotBeStoredIsAnsweredAtOnceAndTheOthersStillPark) {
    SQLiteDB side((harness.folder() / "Gavelink.sqlite").string());
    side.exec("CREATE TRIGGER refuse_one BEFORE INSERT ON approvals WHEN NEW.json LIKE '%\"burst-1\"%' "
              "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    auto previous = setLogSink([](LogLevel, const std::string&) {});
    std::vector<std::unique_ptr<RawConnection>> hooks;
    whileTheQueueIsBusy([&] {
        for (int i = 0; i < 3; ++i) {
            hooks.push_back(std::make_unique<RawConnection>(harness.port()));
            hooks.back()->send(permissionRequest("burst-" + std::to_string(i)));
        }
    });

    auto refused = parseResponse(hooks[1]->readAll());
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(refused.body, "{}");
    EXPECT_EQ(harness.bridge().approvalIssue(), std::string(Bridge::kApprovalIssueText));
    EXPECT_FALSE(hooks[0]->waitClosed(100ms));
    EXPECT_FALSE(hooks[2]->waitClosed(100ms));
    EXPECT_EQ(storedState("burst-0"), "pending");
    EXPECT_EQ(storedState("burst-1"), "");
    EXPECT_EQ(storedState("burst-2"), "pending");
    setLogSink(previous);
}

}  // namespace
