// Several tables at once: the target is the one a one-at-a-time run makes, the
// tables with special rules keep their place in the list, the log reads table by
// table, and a failing job or a stop ends every job with a resumable target.
// Against the suite's SQL Server test server and PostgreSQL cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/TextRules.h"
#include "engine/SpecialTables.h"
#include "engine/TCopyDataThread.h"
#include "engine/TablePlan.h"
#include "fixtures/PgRows.h"
#include "support/RunEnvironment.h"
#include "support/TdsTestServer.h"

namespace {

constexpr int kRows = 600;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string value(const enginetest::RunEnvironment& env, const std::string& sql) {
    return fixtures::queryValue(env.target.connInfo(), sql);
}

// Triggers of the account set's tables left disabled.
std::string disabledTriggers(const enginetest::RunEnvironment& env) {
    return value(env,
                 "select count(*) from pg_trigger t join pg_class c on c.oid = t.tgrelid "
                 "join pg_namespace n on n.oid = c.relnamespace "
                 "where n.nspname = 'public' and t.tgenabled = 'D'");
}

int doneRecords(const enginetest::RunEnvironment& env) {
    try {
        return std::stoi(value(env, "select count(*) from lir2orbit.done_tables"));
    } catch (const std::exception&) {
        return -1;  // not made yet
    }
}

class ParallelImportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<support::TdsTestServer>();
        serial_ = std::make_unique<enginetest::RunEnvironment>("par_serial", kRows, *server_);
        if (engine::TCopyDataThread(serial_->ctx).Execute() != engine::RunOutcome::Completed)
            throw std::runtime_error("the one-at-a-time run failed: " + serial_->host.logText());
        serialDump_ = fixtures::dumpPublicTables(serial_->target.connInfo());
    }
    static void TearDownTestSuite() {
        serial_.reset();
        server_.reset();
    }

    // The target equals the one-at-a-time run's, table by table.
    static void expectSameAsSerial(const enginetest::RunEnvironment& env) {
        const std::string dump = fixtures::dumpPublicTables(env.target.connInfo());
        EXPECT_GT(serialDump_.size(), 10000u);
        EXPECT_TRUE(dump == serialDump_) << "the target differs from the one-at-a-time run's";
    }

    static std::unique_ptr<support::TdsTestServer> server_;
    static std::unique_ptr<enginetest::RunEnvironment> serial_;
    static std::string serialDump_;
};
std::unique_ptr<support::TdsTestServer> ParallelImportTest::server_;
std::unique_ptr<enginetest::RunEnvironment> ParallelImportTest::serial_;
std::string ParallelImportTest::serialDump_;

TEST_F(ParallelImportTest, MakesTheSerialTargetWithSpecialTablesInTheirPlace) {
    enginetest::RunEnvironment env("par_four", kRows, *server_);
    env.ctx.jobs = 4;
    ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Completed)
        << env.host.logText();
    expectSameAsSerial(env);
    EXPECT_EQ(disabledTriggers(env), "0");

    // The report lists every table once, in the list's order.
    const std::vector<std::string>& list = env.ctx.TargetTableList;
    std::vector<std::string> reported;
    for (const engine::TableResult& t : env.ctx.report.tables) reported.push_back(t.table);
    EXPECT_EQ(reported, list);

    // The log has one block a table, written as the table ended: the order the
    // tables ended in. A table with a special rule ends after every table before
    // it in the list and before any table after it.
    std::vector<std::string> ended;
    for (const std::string& line : env.host.lines()) {
        for (const std::string& table : list) {
            if (line == "开始导入表[ " + engine::TablePlan(table).display + " ]的数据。")
                ended.push_back(table);
        }
    }
    ASSERT_EQ(ended.size(), list.size()) << env.host.logText();
    EXPECT_NE(ended, list) << "the tables did not overlap";
    int special = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!engine::hasSpecialRule(list[i])) continue;
        ++special;
        const auto at = std::find(ended.begin(), ended.end(), list[i]) - ended.begin();
        for (size_t j = 0; j < list.size(); ++j) {
            const auto other = std::find(ended.begin(), ended.end(), list[j]) - ended.begin();
            EXPECT_EQ(j < i, other < at) << list[j] << " against " << list[i];
        }
    }
    EXPECT_GE(special, 5);

    // One block per table: between two tables' first lines, only the first's lines.
    std::string current;
    for (const std::string& line : env.host.lines()) {
        const std::string begins = "开始导入表[ ";
        const std::string copied = "成功导入表 [ ";
        if (line.rfind(begins, 0) == 0) {
            current = line.substr(begins.size(), line.find(" ]") - begins.size());
        } else if (line.rfind(copied, 0) == 0) {
            EXPECT_EQ(line.substr(copied.size(), line.find(" ]") - copied.size()), current)
                << "a table's lines are split by another's";
        }
    }
}

TEST_F(ParallelImportTest, TheFirstFailingJobStopsTheOthersAndTheResumeCompletesTheTarget) {
    enginetest::RunEnvironment env("par_fail", kRows, *server_);
    env.ctx.jobs = 4;
    // Every row of this table is refused; the others are fine.
    env.target.exec(
        "alter table s_saledetail add constraint par_refused check (quantity < 0) not valid");
    ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Failed)
        << env.host.logText();
    const std::string log = env.host.logText();
    EXPECT_TRUE(has(log, "par_refused")) << log;
    ASSERT_FALSE(env.host.messages().empty());
    EXPECT_EQ(env.host.messages().back().text.rfind("数据导入错误", 0), 0u)
        << env.host.messages().back().text;
    int failed = 0;
    for (const engine::TableResult& t : env.ctx.report.tables) {
        if (t.status != engine::TableStatus::Failed) continue;
        ++failed;
        // A table the stop ended says so; only s_saledetail has the server's refusal.
        EXPECT_TRUE(t.table == "s_saledetail" || has(t.error, "中止"))
            << t.table << ": " << t.error;
    }
    EXPECT_GE(failed, 1);
    EXPECT_EQ(disabledTriggers(env), "0");
    EXPECT_EQ(env.settings().historyStep(env.section()), "11");
    const std::string stored = env.settings().historyTableName(env.section());
    EXPECT_FALSE(core::lessIgnoreCase("s_saledetail", stored))
        << "the stored table " << stored << " comes after the failed one";

    env.target.exec("alter table s_saledetail drop constraint par_refused");
    env.host.answerNext(true);
    ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Completed)
        << env.host.logText();
    expectSameAsSerial(env);
}

TEST_F(ParallelImportTest, AStopEndsEveryJobAndTheResumeCompletesTheTarget) {
    enginetest::RunEnvironment env("par_stop", kRows, *server_);
    env.ctx.jobs = 3;
    std::atomic<bool> stop{false};
    env.ctx.stopRequested = &stop;
    std::atomic<bool> running{true};
    std::thread stopper([&] {
        while (running && doneRecords(env) < 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop = true;
    });
    const engine::RunOutcome outcome = engine::TCopyDataThread(env.ctx).Execute();
    running = false;
    stopper.join();
    ASSERT_EQ(outcome, engine::RunOutcome::Interrupted) << env.host.logText();
    EXPECT_EQ(disabledTriggers(env), "0");
    EXPECT_EQ(env.settings().historyStep(env.section()), "11");
    EXPECT_GE(doneRecords(env), 10);
    EXPECT_LT(doneRecords(env), static_cast<int>(env.ctx.TargetTableList.size()));

    stop = false;
    env.host.answerNext(true);
    ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Completed)
        << env.host.logText();
    expectSameAsSerial(env);
    // The resume passed over the tables already done.
    int passedOver = 0;
    for (const engine::TableResult& t : env.ctx.report.tables) passedOver += t.earlierPart;
    EXPECT_GE(passedOver, 10);
}

// Whenever config.ini is read during the import, every table before the name it
// stores is done: a run killed at that moment and resumed by a version that
// reads only the name passes over no table it has not copied.
TEST_F(ParallelImportTest, TheStoredTableNeverComesAfterAnUnfinishedOne) {
    enginetest::RunEnvironment env("par_name", kRows, *server_);
    env.ctx.jobs = 4;
    env.ctx.tableNameEvery = std::chrono::milliseconds(0);  // written whenever it moves
    std::atomic<bool> running{true};
    std::vector<std::string> broken;
    int looks = 0;
    std::thread watcher([&] {
        while (running) {
            const std::string stored = env.settings().historyTableName(env.section());
            if (env.settings().historyStep(env.section()) != "11" || stored.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            std::vector<std::string> done;
            try {
                done = fixtures::queryRows(env.target.connInfo(),
                                           "select table_name from lir2orbit.done_tables");
            } catch (const std::exception&) {
                continue;
            }
            ++looks;
            for (const std::string& table : env.ctx.TargetTableList) {
                if (!core::lessIgnoreCase(table, stored)) break;
                if (std::find(done.begin(), done.end(), table) == done.end())
                    broken.push_back(table + " before " + stored);
            }
        }
    });
    const engine::RunOutcome outcome = engine::TCopyDataThread(env.ctx).Execute();
    running = false;
    watcher.join();
    ASSERT_EQ(outcome, engine::RunOutcome::Completed) << env.host.logText();
    EXPECT_TRUE(broken.empty()) << broken.front() << " is not done (of " << broken.size() << ")";
    EXPECT_GT(looks, 0) << "no table name was ever stored";
}

TEST_F(ParallelImportTest, ARehearsalListsTheRefusedRowsOfEveryJob) {
    enginetest::RunEnvironment env("par_check", kRows, *server_);
    env.ctx.jobs = 4;
    engine::Rehearsal rehearsal;
    env.ctx.rehearsal = &rehearsal;
    env.target.exec(
        "alter table s_saledetail add constraint par_detail check (quantity < 0) not valid;"
        "alter table l_goodsprice add constraint par_price check (goodsid < 0) not valid;");
    ASSERT_EQ(engine::TCopyDataThread(env.ctx).Execute(), engine::RunOutcome::Completed)
        << env.host.logText();
    std::vector<std::string> tables;
    for (const engine::Finding& f : rehearsal.problems) {
        tables.push_back(f.table);
        EXPECT_FALSE(f.examples.empty()) << f.table;
    }
    for (const char* table : {"s_saledetail", "l_goodsprice"})
        EXPECT_NE(std::find(tables.begin(), tables.end(), table), tables.end()) << table;
    EXPECT_EQ(env.ctx.report.tables.size(), env.ctx.TargetTableList.size());
    EXPECT_EQ(disabledTriggers(env), "0");
}

}  // namespace
