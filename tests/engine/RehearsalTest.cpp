// A rehearsal runs the whole run into a scratch target: it lists what the real run
// would stop on and leaves the program's own files exactly as it found them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/TCopyDataThread.h"
#include "support/RunEnvironment.h"
#include "support/TdsTestServer.h"

namespace {

namespace fs = std::filesystem;

class RehearsalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<support::TdsTestServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    static std::unique_ptr<support::TdsTestServer> server_;
};
std::unique_ptr<support::TdsTestServer> RehearsalTest::server_;

std::string configBytes(const fixtures::ProgramDirectory& home) {
    return fs::exists(home.file("config.ini")) ? home.read("config.ini") : "<no config.ini>";
}

TEST_F(RehearsalTest, LeavesConfigIniAndTheLogDirectoryAlone) {
    for (const char* stored : {"", "13"}) {
        SCOPED_TRACE(std::string("stored step: ") + stored);
        enginetest::RunEnvironment env("rehearse_files", 8, *server_);
        if (*stored) env.storeResume(stored, "");
        fs::create_directory(env.home.file("log"));
        const std::string before = configBytes(env.home);
        engine::Rehearsal rehearsal;
        env.ctx.rehearsal = &rehearsal;

        ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Completed)
            << env.host.logText();

        EXPECT_EQ(configBytes(env.home), before);
        EXPECT_TRUE(env.resumeWrites.empty());
        EXPECT_TRUE(env.host.questions().empty());  // never a resume question
        EXPECT_TRUE(fs::is_empty(env.home.file("log")));
        EXPECT_EQ(env.host.log.lastLine(), "预检完成。");
        ASSERT_EQ(env.host.messages().size(), 1u);
        EXPECT_EQ(env.host.messages()[0].text, "预检完成。");
        // A fresh run from the first step, whatever was recorded.
        EXPECT_NE(env.host.logText().find("开始导入表数据。"), std::string::npos);
        EXPECT_TRUE(rehearsal.problems.empty());
    }
}

}  // namespace
