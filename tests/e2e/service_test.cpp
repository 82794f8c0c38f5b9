#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "bridge/protocol.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/temp_dir.h"

using namespace gavelink::testing;

namespace {

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = freePort();
        app = std::make_unique<ChildProcess>(std::vector<std::string>{GAVELINK_EXE},
                                             isolatedEnvironment(dir.path().string(), port));
        ASSERT_TRUE(app->waitForStderr("running")) << app->stderrText();
    }
    TempDir dir;
    uint16_t port = 0;
    std::unique_ptr<ChildProcess> app;
};

}  // namespace

TEST_F(ServiceTest, HealthNotFoundAndOversizedBody) {
    RawConnection c(port);
    c.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(c.readAll(),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Gavelink-Protocol: 10\r\n"
              "Content-Length: 54\r\nConnection: close\r\n\r\n"
              "{\"ok\":true,\"protocolVersion\":10,\"minClientProtocol\":9}");

    auto missing = httpRequest(port, "GET", "/nowhere");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "{\"error\":\"not found\"}");

    RawConnection big(port);
    big.send("POST /hooks/claude/Stop HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n");
    auto r = parseResponse(big.readAll());
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "{\"reason\":\"invalid_content_length\"}");
}

// libcurl and the thirty libraries it brings are loaded for the first relay request, not at every start.
TEST_F(ServiceTest, StartsWithoutLoadingLibcurl) {
    std::ifstream maps("/proc/" + std::to_string(app->pid()) + "/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    ASSERT_NE(mapped.find("libgavelink-app"), std::string::npos) << "the application module is not mapped";
    EXPECT_EQ(mapped.find("libcurl"), std::string::npos);
}

TEST_F(ServiceTest, StopsCleanlyOnSIGTERM) {
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(), 0);
}

TEST(ProgramEntryTest, BuildCapabilities) {
    auto r = runCommand({GAVELINK_EXE, "--build-capabilities"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "environment-switching=disabled\n");
}

TEST(ProgramEntryTest, HookModeLoadsNoHeavyLibraries) {
    TempDir dir;
    auto env = isolatedEnvironment(dir.path().string(), freePort());
    env["LD_DEBUG"] = "libs";
    auto r = runCommand({GAVELINK_EXE, "hook", "claude", "UserPromptSubmit"}, R"({"session_id":"s"})", env);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "{}");
    ASSERT_NE(r.err.find("calling init"), std::string::npos) << "LD_DEBUG gave no library trace";
    for (const char* heavy : {"libQt", "libcurl", "libicu", "libgavelink-app"})
        EXPECT_EQ(r.err.find(heavy), std::string::npos) << heavy << " was loaded";
}
