// A damaged store stops the windowless service's start with an error that names the file (and the
// row), says what removing it costs, and leaves the file exactly as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "core/approvals/approval_store.h"
#include "core/approvals/sqlite_db.h"
#include "phone/pairing_store.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace gavelink::testing {
namespace {

namespace fs = std::filesystem;

// Each case damages one store file in a fresh temp dir and starts the program against it. The
// start error must contain the file's path, the case's phrases and the unchanged-file notice, and
// the file's bytes are then compared with those read before the start.
TEST(DamagedFilesTest, AStartErrorNamesTheFileAndWhatRemovingItCostsAndLeavesItAlone) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const fs::path& folder)> damage;
        std::vector<std::string> says;
    } cases[] = {
        {"an approval row that is not JSON", ApprovalStore::kFileName,
         [](const fs::path& folder) {
             ApprovalStore store(folder);
             // The inserted row's JSON text is cut off, so the database opens but this one row
             // fails to decode. The error is expected to name the table and the row's key.
             store.db().run("INSERT INTO approvals VALUES('A-damaged', '{\"id\": \"A-dam', 'pending', 1)");
         },
         {"table approvals", "key A-damaged", "The given data was not valid JSON.", "approval history"}},
        {"a file that is not a database", ApprovalStore::kFileName,
         [](const fs::path& folder) { writeFile(folder / ApprovalStore::kFileName, std::string(4096, 'x')); },
         {"file is not a database", "approval history"}},
        {"a pairing file that is not JSON", PairingStore::kFileName,
         [](const fs::path& folder) { writeFile(folder / PairingStore::kFileName, "[{\"device\": {\"id\""); },
         {"The pairing file is not valid JSON", "every phone has to pair again"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = dir / "data" / "Gavelink";
        fs::create_directories(folder);
        c.damage(folder);
        const fs::path file = folder / c.file;
        const std::string before = readFile(file);

        ChildProcess app({GAVELINK_EXE}, isolatedEnvironment(dir.path().string(), freePort()));
        ASSERT_TRUE(app.waitForStderr("error: ")) << app.stderrText();
        std::string err = app.stderrText();
        // stderr can arrive in pieces. This polls in 20 ms steps, up to 100 times, until a newline
        // follows the "error: " text, so the whole message is checked and not just its start.
        for (int i = 0; i < 100 && err.find('\n', err.find("error: ")) == std::string::npos; ++i) {
            app.waitForStderr("\n\n", std::chrono::milliseconds(20));  // lets more of it arrive
            err = app.stderrText();
        }
        EXPECT_NE(err.find(file.string()), std::string::npos) << err;
        for (const auto& words : c.says) EXPECT_NE(err.find(words), std::string::npos) << words << "\n" << err;
        EXPECT_NE(err.find("The file was left unchanged."), std::string::npos) << err;
        // Stops the process and waits for it, so nothing can still touch the file when its bytes
        // are compared.
        app.signal(SIGTERM);
        app.wait();
        EXPECT_EQ(readFile(file), before);
    }
}

}  // namespace
}  // namespace gavelink::testing
