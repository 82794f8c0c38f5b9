#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/approvals/approval_lifecycle.h"
#include "core/approvals/approval_store.h"
#include "phone/history_store.h"
#include "platform/serial_queue.h"
#include "platform/uuid.h"
#include "lifecycle_faults.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace gavelink::testing {

// A parked hook: records every answer it gets and can be hung up.
struct FakeHook {
    std::string id;
    bool live = true;
    std::vector<std::optional<ApprovalDecision>> answers;
    // Whether the journal's reception-failure mark was still set when each answer came.
    std::vector<bool> failureMarkAtAnswer;
};

// A lifecycle on a fresh database with a manual clock. The bridge queue comes first so that it
// outlives every timer armed on it.
class LifecycleFixture : public ::testing::Test {
public:
    SerialQueue queue{"test.bridge"};
    TempDir dir;
    ManualClock clock{Date::fromSecondsSince1970(1'750'000'000)};
    std::shared_ptr<ApprovalStore> store = std::make_shared<ApprovalStore>(dir.path(), clock.clock());
    std::unique_ptr<ApprovalLifecycle> lifecycle = std::make_unique<ApprovalLifecycle>(store, clock.clock());
    LifecycleFaults faults{dir / ApprovalStore::kFileName};
    std::deque<FakeHook> hooks;
    std::vector<Approval> announced;
    // "answer <id>" and "announce <id>" in the order they happened, with the stored state at
    // the moment of each answer.
    std::vector<std::string> events;

    void SetUp() override {
        lifecycle->onResolved = [this](const Approval& approval) {
            announced.push_back(approval);
            events.push_back("announce " + approval.id);
        };
    }

    static const std::string& streamA() {
        static const std::string s = "0F9E8D7C-6B5A-4321-8FED-CBA987654321";
        return s;
    }
    static const std::string& streamB() {
        static const std::string s = "11111111-2222-4333-8444-555555555555";
        return s;
    }
    static ApprovalOwner mainOwner(const std::string& session = "s1", const std::string& provider = "claude") {
        return {provider, session, ApprovalOwner::Actor::main()};
    }
    static ApprovalOwner subagentOwner(const std::string& agentId, const std::string& session = "s1") {
        return {"claude", session, ApprovalOwner::Actor::subagent(agentId)};
    }
    static HookOrderStamp stamp(int64_t sequence, const std::string& stream = streamA(), int64_t version = 1) {
        return {version, stream, sequence};
    }
    OwnerTurnEnd turnEnd(const ApprovalOwner& owner, const HookOrderStamp& order, const std::string& digest = "d1") {
        return {owner, order, OwnerTurnEnd::Event::stop, false, digest, clock.now()};
    }

    // Stores a new pending approval; one second newer than the previous one.
    Approval addApproval(std::optional<ApprovalOwner> owner = std::nullopt, std::optional<HookOrderStamp> order = std::nullopt,
                         const std::string& agent = "claude", std::optional<std::string> turnId = std::nullopt,
                         ApprovalState state = ApprovalState::pending) {
        Approval a = makeApproval(std::move(owner), std::move(order), agent, std::move(turnId), state);
        store->db().transaction([&] { store->upsert(a); });
        return a;
    }

    // A new approval as `addApproval` makes it, not stored.
    Approval makeApproval(std::optional<ApprovalOwner> owner = std::nullopt, std::optional<HookOrderStamp> order = std::nullopt,
                          const std::string& agent = "claude", std::optional<std::string> turnId = std::nullopt,
                          ApprovalState state = ApprovalState::pending) {
        Approval a;
        a.id = "appr_" + randomLowercaseUUIDString();
        a.sessionId = owner ? std::optional(owner->sessionId) : std::nullopt;
        a.agent = agent;
        a.cwd = "/tmp/project";
        a.title = "Bash";
        a.detail = "ls";
        a.risk = "low";
        a.options = {{"allow", "Allow"}, {"deny", "Deny"}};
        a.state = state;
        a.owner = std::move(owner);
        a.turnId = std::move(turnId);
        a.hookOrder = std::move(order);
        a.createdAt = clock.now() + double(++created_);
        a.projectRoot = "/tmp/project";
        return a;
    }

    // Parks a hook for the approval, as a permission handler does. `timer` may be null.
    FakeHook& park(const Approval& approval, bool live = true, std::shared_ptr<asio::steady_timer> timer = nullptr) {
        FakeHook& hook = hooks.emplace_back();
        hook.id = approval.id;
        hook.live = live;
        FakeHook* h = &hook;
        lifecycle->pending()->registerWaiter(
            approval.id, {[this, h](std::optional<ApprovalDecision> decision) {
                              h->answers.push_back(decision);
                              h->failureMarkAtAnswer.push_back(store->history().failureStart().has_value());
                              events.push_back("answer " + h->id + " stored:" + faults.storedState(h->id));
                          },
                          std::move(timer), [h] { return h->live; }});
        return hook;
    }

    Approval stored(const std::string& id) {
        auto found = store->find(id);
        EXPECT_TRUE(found.has_value()) << id;
        return found.value_or(Approval{});
    }

    std::string storedState(const std::string& id) { return faults.storedState(id); }

private:
    int created_ = 0;
};

}  // namespace gavelink::testing
