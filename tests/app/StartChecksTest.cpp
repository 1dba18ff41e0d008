/*
 * Tests app::runStartChecks against a real source account set, reached through the test TDS
 * server, and a target on the suite's PostgreSQL cluster. It covers the target's version against
 * the tool version, the source's accounting system and department names, the Jobs setting, and a
 * statement that fails. The account sets are created once per suite, and each case changes a few
 * rows and puts them back, so later cases see the baseline. check() builds a fresh program
 * directory and Connections for every call and collects the outcome, the message box texts, the
 * log text and the config.ini it left.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ServerFixture.h"
#include "app/Connections.h"
#include "app/StartChecks.h"
#include "core/Cp936.h"
#include "engine/RunContext.h"
#include "fixtures/ProgramDirectory.h"
#include "support/ScriptedMessageBox.h"

namespace {

using support::ScriptedMessageBox;

// One source and one target account set for the whole suite; each case changes
// a few rows and puts them back.
class StartChecksTest : public ::testing::Test {
protected:
    // Created once for the whole suite. Teardown releases them in reverse order of creation.
    static void SetUpTestSuite() {
        server_ = std::make_unique<support::TdsTestServer>();
        source_ = std::make_unique<fixtures::SourceAccountSet>("qxchecksrc", 0);
        target_ = std::make_unique<fixtures::TargetAccountSet>("qxchecktgt");
    }
    static void TearDownTestSuite() {
        target_.reset();
        source_.reset();
        server_.reset();
    }

    // Everything one start check leaves behind, for the cases to compare.
    struct Checked {
        app::StartCheckOutcome outcome;
        std::vector<std::string> messages;
        std::string log;
        std::string configIni;
        app::StartCheckResult result;
    };

    Checked check() {
        fixtures::ProgramDirectory dir;
        ScriptedMessageBox messages{ScriptedMessageBox::Unscripted::No};
        app::Connections connections(dir.path(), messages);
        // The test's own fields are set after loadFields, so they replace whatever loading gave.
        connections.loadFields();
        connections.source() = apptest::sourceFields(*server_, source_->name());
        connections.target() = apptest::targetFields(target_->name());
        Checked c;
        // "10.11" is the tool's version, which the target's parameters 100 and 101 must match. The
        // log callback appends text as it arrives.
        c.result = app::runStartChecks(connections, "10.11",
                                       [&](const std::string& text) { c.log += text; });
        c.outcome = c.result.outcome;
        c.messages = messages.texts();
        // config.ini is read as CP936. If reading or converting throws, configIni stays empty.
        try {
            c.configIni = core::fromCp936(dir.read("config.ini"));
        } catch (const std::exception&) {
        }
        return c;
    }

    static std::unique_ptr<support::TdsTestServer> server_;
    static std::unique_ptr<fixtures::SourceAccountSet> source_;
    static std::unique_ptr<fixtures::TargetAccountSet> target_;
};

std::unique_ptr<support::TdsTestServer> StartChecksTest::server_;
std::unique_ptr<fixtures::SourceAccountSet> StartChecksTest::source_;
std::unique_ptr<fixtures::TargetAccountSet> StartChecksTest::target_;

const std::string kVersionMessage =
    "当前升级工具为10.11版本,与目标账套的版本不一致！\r\n请更换目标账套或升级工具。";

TEST_F(StartChecksTest, TargetVersionMustBeTheToolVersion) {
    struct Case {
        const char* name;
        const char* rows;  // parameters 100 and 101 of the target
        bool passes;
    } cases[] = {
        {"10 and 11", "(100,'MajorVersion','10'),(101,'MinorVersion','11')", true},
        {"10 and 12", "(100,'MajorVersion','10'),(101,'MinorVersion','12')", false},
        {"only 10", "(100,'MajorVersion','10')", false},
        {"neither", "(99,'Other','10.11')", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears parameters 99 to 101 and inserts only this case's rows, so a missing parameter is
        // really missing.
        target_->exec(std::string("delete from am_sysparam where paramid in (99,100,101);"
                                  "insert into am_sysparam(paramid,name,datavalue) values ") +
                      c.rows);
        Checked r = check();
        if (c.passes) {
            EXPECT_EQ(r.outcome, app::StartCheckOutcome::Passed);
            EXPECT_TRUE(r.messages.empty());
            // These values come from the fixture account sets. The target gives six period values.
            EXPECT_EQ(r.result.sourcePeriods.at("curraccmonth"), 7);
            EXPECT_EQ(r.result.targetPeriods.at("startyear"), 2024);
            EXPECT_EQ(r.result.targetPeriods.size(), 6u);
        } else {
            EXPECT_EQ(r.outcome, app::StartCheckOutcome::Refused);
            EXPECT_EQ(r.messages, std::vector<std::string>{kVersionMessage});
        }
        // Both sides connected before the refusal, so both are saved.
        EXPECT_NE(r.configIni.find("SQLPort=" + std::to_string(server_->port())), std::string::npos)
            << r.configIni;
        EXPECT_NE(r.configIni.find("SQLUser=" + apptest::conninfoValue("user", "postgres")),
                  std::string::npos);
        // Ports and users are saved, but no password, because config.ini is not in dev mode here.
        EXPECT_EQ(r.configIni.find("SQLPW"), std::string::npos) << "no password outside dev mode";
    }
    // Restores the passing version rows for the cases that follow.
    target_->exec(
        "delete from am_sysparam where paramid in (99,100,101);"
        "insert into am_sysparam(paramid,name,datavalue) values "
        "(100,'MajorVersion','10'),(101,'MinorVersion','11')");
}

TEST_F(StartChecksTest, SourceAccountingSystemAndDepartments) {
    const std::string kAccounting =
        "只有2006企业会计准则、2013小企业会计准则、非营利组织、政府会计制度\r\n"
        "四种会计制度才能迁移至Orbit系列财务！";
    const std::string kDepartments = "源账套存在同一分支下相同的部门名称，请先调整后再次导入！";
    struct Case {
        const char* name;
        const char* accSystem;
        // The null and 0 branch case is refused as a duplicate, so a missing branch counts as
        // branch 0. The same name in two different branches passes.
        const char* departments;  // rows of l_department(departmentid, shopid, name)
        std::string message;      // empty: passes
    } cases[] = {
        {"system 13", "13", "", ""},
        {"system 14", "14", "", kAccounting},
        {"system 19", "19", "", ""},
        {"no branch equals branch 0", "13", "(1,null,'销售部'),(2,0,'销售部')", kDepartments},
        {"same name in two branches", "13", "(1,1,'销售部'),(2,2,'销售部')", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Parameter 201 holds the accounting system. Departments are cleared each time, so only
        // this case's rows exist.
        source_->exec(std::string("update am_sysparam set datavalue='") + c.accSystem +
                      "' where paramid=201; delete from l_department;");
        if (*c.departments) {
            source_->exec(
                std::string("insert into l_department(departmentid,shopid,name) values ") +
                c.departments);
        }
        Checked r = check();
        if (c.message.empty()) {
            EXPECT_EQ(r.outcome, app::StartCheckOutcome::Passed);
            EXPECT_TRUE(r.messages.empty()) << r.messages.front();
        } else {
            EXPECT_EQ(r.outcome, app::StartCheckOutcome::Refused);
            EXPECT_EQ(r.messages, std::vector<std::string>{c.message});
        }
    }
    // Restores system 13 and an empty department table.
    source_->exec(
        "update am_sysparam set datavalue='13' where paramid=201; delete from l_department;");
}

// config.ini's Jobs gives the run its jobs, the command line's in its place;
// a value that is no whole number from 1 to 16 refuses the run before either
// server is asked, naming the file, the key and the value.
TEST_F(StartChecksTest, TheJobsComeFromConfigIniOrTheCommandLine) {
    struct Case {
        const char* name;
        std::optional<std::string> jobs;  // config.ini's [QX] Jobs
        std::optional<int> given;         // --jobs
        // When the key is absent the run gets 4 jobs. Blanks around the number are allowed, but a
        // unit, an empty value, 0 or 17 is refused.
        int runJobs;                      // 0: refused
    } cases[] = {
        {"no Jobs key", std::nullopt, std::nullopt, 4},
        {"Jobs=7", "7", std::nullopt, 7},
        {"blanks around", " 16 ", std::nullopt, 16},
        {"Jobs=0", "0", std::nullopt, 0},
        {"more than 16", "17", std::nullopt, 0},
        {"a unit after the number", "4x", std::nullopt, 0},
        {"empty", "", std::nullopt, 0},
        {"--jobs in place of a bad Jobs", "many", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::ProgramDirectory dir;
        // Without the Jobs key, the file still has a [QX] section.
        const std::string ini = c.jobs ? "[QX]\r\nJobs=" + *c.jobs + "\r\n" : "[QX]\r\nDev=F\r\n";
        dir.write("config.ini", ini);
        ScriptedMessageBox messages{ScriptedMessageBox::Unscripted::No};
        app::Connections connections(dir.path(), messages);
        connections.loadFields();
        // --jobs replaces config.ini's value, even one that would be refused on its own.
        if (c.given) connections.setJobs(*c.given);
        connections.source() = apptest::sourceFields(*server_, source_->name());
        connections.target() = apptest::targetFields(target_->name());
        const app::StartCheckResult result =
            app::runStartChecks(connections, "10.11", [](const std::string&) {});
        if (c.runJobs == 0) {
            EXPECT_EQ(result.outcome, app::StartCheckOutcome::Refused);
            EXPECT_EQ(messages.texts(),
                      std::vector<std::string>{dir.file("config.ini") + ": [QX] Jobs=" + *c.jobs +
                                               " 不是 1 到 16 之间的整数。"});
            // A check that reaches both servers saves their fields into config.ini. An unchanged
            // file shows the refusal came first.
            EXPECT_EQ(dir.read("config.ini"), ini) << "no server was reached";
            continue;
        }
        ASSERT_EQ(result.outcome, app::StartCheckOutcome::Passed)
            << testing::PrintToString(messages.texts());
        engine::RunContext ctx;
        // The accepted job count reaches the run context through fillRunContext.
        connections.fillRunContext(ctx);
        EXPECT_EQ(ctx.jobs, c.runJobs);
    }
}

TEST_F(StartChecksTest, AFailingStatementGoesToTheRunLog) {
    struct Case {
        const char* name;
        const char* breakIt;
        const char* repair;
        const char* inLog;  // the server's own words
    } cases[] = {
        {"no am_sysparam on the source", "alter table am_sysparam rename to am_sysparam_gone",
         "alter table am_sysparam_gone rename to am_sysparam", "am_sysparam"},
        {"a period value that is no integer",
         "update am_sysparam set datavalue='三月' where paramid=302",
         "update am_sysparam set datavalue='3' where paramid=302", "三月"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source_->exec(c.breakIt);
        Checked r = check();
        // Repairs before the expectations, so a failing case still leaves the source whole for the
        // next one.
        source_->exec(c.repair);
        EXPECT_EQ(r.outcome, app::StartCheckOutcome::Failed);
        EXPECT_EQ(r.messages, std::vector<std::string>{"数据导入错误，请检查日志！"});
        ASSERT_GT(r.log.size(), 2u);
        // The failure's text in the log ends with CRLF, and it includes the server's own words
        // checked below.
        EXPECT_EQ(r.log.substr(r.log.size() - 2), "\r\n");
        EXPECT_NE(r.log.find(c.inLog), std::string::npos) << r.log;
    }
}

}  // namespace
