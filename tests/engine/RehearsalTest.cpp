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

TEST_F(RehearsalTest, AFailureOfTheRunItselfFailsTheCheckWithItsReason) {
    enginetest::RunEnvironment env("rehearse_fails", 0, *server_);
    // The approval step asks the source's parameters: without them the run cannot go on.
    env.source.exec("drop table am_sysparam;");
    fs::create_directory(env.home.file("log"));
    engine::Rehearsal rehearsal;
    env.ctx.rehearsal = &rehearsal;

    ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Failed)
        << env.host.logText();

    ASSERT_EQ(env.host.messages().size(), 1u);
    const std::string text = env.host.messages()[0].text;
    EXPECT_EQ(text.rfind("预检失败。\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("am_sysparam"), std::string::npos) << text;
    EXPECT_EQ(env.host.log.lastLine(), "预检失败。");
    EXPECT_FALSE(fs::exists(env.home.file("config.ini")));
    EXPECT_TRUE(fs::is_empty(env.home.file("log")));
}

TEST_F(RehearsalTest, ListsFailingStepsAndOrphansAndGoesOn) {
    enginetest::RunEnvironment env("rehearse_steps", 8, *server_);
    env.home.write("sql/updatewgitemdata.sql",
                   "select 1;\nupdate no_such_table set x = 1;\nselect 2;");
    // An education row of a resume the source does not have.
    env.source.exec(
        "insert into o_resumeedu(id, resumeid, college) values (900001, 777777, 'orphan');");
    // The contacts repair empties the contacts of expenses, which this target forbids.
    env.target.exec(
        "alter table b_expense add constraint b_expense_keeps_linkman check (linkman is not "
        "null);");
    engine::Rehearsal rehearsal;
    env.ctx.rehearsal = &rehearsal;

    ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Completed)
        << env.host.logText();

    ASSERT_EQ(rehearsal.problems.size(), 3u);
    const engine::Finding& repair = rehearsal.problems[0];
    EXPECT_EQ(repair.kind, "repair");
    EXPECT_EQ(repair.table, "13");
    EXPECT_EQ(repair.statement, "修复联系人相关数据");
    EXPECT_NE(repair.reason.find("b_expense_keeps_linkman"), std::string::npos) << repair.reason;
    const engine::Finding& script = rehearsal.problems[1];
    EXPECT_EQ(script.kind, "script");
    EXPECT_EQ(script.table, "sql/updatewgitemdata.sql");
    EXPECT_EQ(script.statement, "update no_such_table set x = 1;");
    EXPECT_NE(script.reason.find("\"no_such_table\" does not exist"), std::string::npos)
        << script.reason;
    const engine::Finding& orphan = rehearsal.problems[2];
    EXPECT_EQ(orphan.kind, "orphan");
    EXPECT_EQ(orphan.table, "o_resume_edu");
    EXPECT_EQ(orphan.column, "resumeid");
    EXPECT_EQ(orphan.constraint, "o_resume_edu_resumeid_fkey");
    EXPECT_EQ(orphan.rows, 1);
    ASSERT_EQ(orphan.examples.size(), 1u);
    EXPECT_EQ(orphan.examples[0].key, "777777");
    // The steps after the script ran, and the end is the rehearsal's own.
    const std::string log = env.host.logText();
    EXPECT_EQ(log.find("修复联系人相关数据完成。"), std::string::npos) << log;
    EXPECT_NE(log.find("修复帐套设置完成。"), std::string::npos) << log;
    EXPECT_EQ(log.find("修复工资项目及类别数据完成。"), std::string::npos) << log;
    EXPECT_NE(log.find("修复财务初始化数据完成。"), std::string::npos) << log;
    EXPECT_EQ(env.host.log.lastLine(), "预检完成。");
}

}  // namespace
