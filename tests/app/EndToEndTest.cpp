/*
 * Drives the main window and the command-line program end to end against a test TDS server and
 * temporary target account sets, checking what each run leaves behind: target rows, the run log
 * and its two report files, the config.ini sections and the window's message boxes. Each test
 * builds its own source and target with fixtures, fills the window's fields through FormFixture,
 * scripts the answers the message boxes get, then starts the run with a click and waits on
 * runFinished. The stop tests close the window through the exit button or the close box, and the
 * resume test reuses the stopped target.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "FormFixture.h"
#include "ServerFixture.h"
#include "app/gui/DropDownComboBox.h"
#include "app/gui/RunProgressView.h"
#include "app/gui/RunReportDialog.h"
#include "core/Cp936.h"
#include "db/TargetConnection.h"
#include "engine/Forecast.h"
#include "engine/TargetRun.h"
#include "fixtures/PgRows.h"
#include "support/FreezingRelay.h"

namespace {

constexpr int kRows = 40;

// Order matches FormFixture::fill: the four line-edit values first, then the database name at
// index 4.
std::vector<std::string> asVector(const app::SideFields& f) {
    return {f.server, f.port, f.user, f.password, f.database};
}

// Returns the count as the text queryValue gives back, so counts from two databases can be
// compared as strings and checked against "0".
std::string count(const std::string& connInfo, const char* table) {
    return fixtures::queryValue(connInfo, std::string("select count(*) from ") + table);
}

// The error_code overload yields an empty list when the directory does not exist rather than
// throwing, which the check before any run relies on; sorting gives a fixed order to compare
// against.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(dir, error))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The exact confirmation text Start shows, with both account-set names in brackets.
std::string confirmQuestion(const std::string& source, const std::string& target) {
    return "将把源账套 [" + source + "] 的数据导入目标账套 [" + target +
           "]，目标账套中的数据将被替换。是否继续？";
}

TEST(EndToEndTest, StartOnTheWindowMigratesTheAccountSet) {
    support::TdsTestServer server;
    fixtures::SourceAccountSet source("qxe2ewinsrc", kRows);
    fixtures::TargetAccountSet target("qxe2ewintgt");
    apptest::FormFixture f;
    gui::TCopyDataForm& w = *f.form;
    f.fill(asVector(apptest::sourceFields(server, source.name())),
           asVector(apptest::targetFields(target.name())));
    const std::string before = fixtures::dumpPublicTables(target.connInfo());

    // No at the question that names both sides: back at the window, nothing changed.
    f.messages.answers = {core::MessageAnswer::No};
    ASSERT_TRUE(f.clickAndWait(w.btOK));
    ASSERT_EQ(f.messages.texts(),
              std::vector<std::string>{confirmQuestion(source.name(), target.name())});
    EXPECT_EQ(f.messages.shown[0].buttons, core::MessageButtons::YesNo);
    EXPECT_FALSE(w.runActive());
    EXPECT_TRUE(w.btOK->isEnabled());
    EXPECT_EQ(fixtures::dumpPublicTables(target.connInfo()), before);
    // A refused start writes no run log.
    EXPECT_TRUE(filesIn(f.dir.file("log")).empty());

    f.messages.shown.clear();
    f.messages.answers = {core::MessageAnswer::Yes};
    // The spy exists before the click, so a quick run cannot finish unseen.
    QSignalSpy finished(&w, &gui::TCopyDataForm::runFinished);
    ASSERT_TRUE(f.clickAndWait(w.btOK));
    ASSERT_TRUE(w.runActive()) << (f.messages.shown.empty() ? "" : f.messages.shown[0].text);
    // While the run owns the connections nothing else may reach them.
    EXPECT_FALSE(w.btOK->isEnabled());
    EXPECT_FALSE(w.edtDataSource->isEnabled());
    EXPECT_FALSE(w.btnReStoreSource->isEnabled());
    // Exit and the close box ask; No lets the run go on.
    EXPECT_TRUE(w.Button1->isEnabled());
    // The close question gets the unscripted No once the Yes is used up, so the event must stay
    // rejected.
    QCloseEvent close;
    QCoreApplication::sendEvent(&w, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_EQ(f.messages.shown.back().text, "正在导入数据，是否中止？");

    ASSERT_TRUE(finished.wait(240000));
    // The first argument of runFinished tells whether the run succeeded.
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    ASSERT_FALSE(f.messages.shown.empty());
    EXPECT_EQ(f.messages.shown.back().text, "数据导入完成！");
    EXPECT_TRUE(w.btOK->isEnabled());
    EXPECT_TRUE(w.Memo->toPlainText().endsWith(QString::fromUtf8("数据导入完成。")));
    EXPECT_EQ(w.runLogLines().back(), "数据导入完成。");
    EXPECT_EQ(count(target.connInfo(), "s_sale"), count(source.connInfo(), "s_sale"));
    EXPECT_NE(count(target.connInfo(), "s_sale"), "0");

    // Progress reached its end; the report lists every table of the target.
    std::vector<std::string> tables = fixtures::queryRows(
        target.connInfo(), "select tablename from pg_tables where schemaname = 'public'");
    // A finished run fills the bar to its maximum and counts every public table of the target as
    // done.
    EXPECT_EQ(w.runProgress->bar()->value(), w.runProgress->bar()->maximum());
    EXPECT_EQ(w.runProgress->tablesDone(), static_cast<int>(tables.size()));
    ASSERT_NE(w.reportDialog(), nullptr);
    QTableWidget* report = w.reportDialog()->table();
    std::vector<std::string> reported;
    for (int r = 0; r < report->rowCount(); ++r)
        reported.push_back(report->item(r, 0)->text().toStdString());
    std::sort(tables.begin(), tables.end());
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, tables);

    // Saved beside the run log, under its name.
    std::vector<std::string> files = filesIn(f.dir.file("log"));
    // Sorted, the names are stem.log, stem.report.json and stem.report.txt, since "l" sorts before
    // "r".
    ASSERT_EQ(files.size(), 3u) << ::testing::PrintToString(files);
    // files[0] is the log, so dropping its last four characters (".log") leaves the shared stem.
    std::string stem = files[0].substr(0, files[0].size() - 4);
    EXPECT_EQ(files, (std::vector<std::string>{stem + ".log", stem + ".report.json",
                                               stem + ".report.txt"}));
    std::string text = f.dir.read("log/" + stem + ".report.txt");
    // The text report has one line per table plus one more.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(tables.size()) + 1);
}

// The forecast a check kept for the pair: the run's end in the log sets it against
// the real time.
TEST(EndToEndTest, TheWindowsRunEndsWithItsForecastAndItsRealTime) {
    support::TdsTestServer server;
    fixtures::SourceAccountSet source("qxe2efcsrc", kRows);
    fixtures::TargetAccountSet target("qxe2efctgt");
    apptest::FormFixture f;
    gui::TCopyDataForm& w = *f.form;
    const app::SideFields s = apptest::sourceFields(server, source.name());
    const app::SideFields t = apptest::targetFields(target.name());
    f.fill(asVector(s), asVector(t));
    engine::Forecast forecast;
    // The identity is built from the same fields the window is given (server:port and database for
    // each side), so the saved forecast belongs to this pair.
    forecast.identity = {s.server + ":" + s.port, s.database, t.server + ":" + t.port, t.database};
    forecast.preparingSeconds = 5;
    // With 5 s of preparing, 60 s for the one table and 10 s after it, the forecast is 5 + 60 + 10
    // = 75 s, which the last log line shows as 1 minute 15 seconds.
    forecast.tables.push_back({"s_sale", kRows, 60, kRows});
    forecast.afterTablesSeconds = 10;
    const std::string path = engine::forecastPath(f.dir.path(), s.database, t.database);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    engine::saveForecastJson(path, forecast);

    f.messages.answers = {core::MessageAnswer::Yes};
    QSignalSpy finished(&w, &gui::TCopyDataForm::runFinished);
    ASSERT_TRUE(f.clickAndWait(w.btOK));
    ASSERT_TRUE(finished.wait(240000));
    ASSERT_TRUE(finished.at(0).at(0).toBool());
    const std::vector<std::string> lines = w.runLogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "数据导入完成。");
    // rfind with position 0 returning 0 is a starts-with check; the real time after the prefix
    // varies from run to run.
    EXPECT_EQ(lines.back().rfind("预计用时 1 分 15 秒，实际用时 ", 0), 0u) << lines.back();
    EXPECT_TRUE(w.Memo->toPlainText().endsWith(QString::fromStdString(lines.back())));
}

// Stopped from the window after its first table, the run keeps its resume state
// and the window closes; resumed, it ends where an uninterrupted run ends.
TEST(EndToEndTest, AStoppedRunResumesToTheSameTarget) {
    support::TdsTestServer server;
    fixtures::SourceAccountSet source("qxe2estopsrc", kRows);
    fixtures::TargetAccountSet whole("qxe2ewhole");
    fixtures::TargetAccountSet stopped("qxe2estopped");
    const std::vector<std::string> sourceFields =
        asVector(apptest::sourceFields(server, source.name()));

    {
        // An uninterrupted run into a second target gives the reference that the stopped and
        // resumed target must match; the scope ends this fixture before the next one is built.
        apptest::FormFixture f;
        f.fill(sourceFields, asVector(apptest::targetFields(whole.name())));
        f.messages.answers = {core::MessageAnswer::Yes};
        QSignalSpy finished(f.form.get(), &gui::TCopyDataForm::runFinished);
        ASSERT_TRUE(f.clickAndWait(f.form->btOK));
        ASSERT_TRUE(finished.wait(240000));
        ASSERT_TRUE(finished.at(0).at(0).toBool());
    }

    apptest::FormFixture f;
    gui::TCopyDataForm& w = *f.form;
    // Shown so that isVisible can later tell whether the stop closed the window.
    w.show();
    f.fill(sourceFields, asVector(apptest::targetFields(stopped.name())));
    // Start: Yes; stop: Yes.
    f.messages.answers = {core::MessageAnswer::Yes, core::MessageAnswer::Yes};
    bool exitPressed = false;
    // Once at least one table is done, the next bar change queues one click on the exit button;
    // the queued call runs after the current progress update, and exitPressed stops further
    // clicks.
    QObject::connect(w.runProgress->bar(), &QProgressBar::valueChanged, &w, [&] {
        if (exitPressed || w.runProgress->tablesDone() < 1) return;
        exitPressed = true;
        QMetaObject::invokeMethod(w.Button1, &QPushButton::click, Qt::QueuedConnection);
    });
    QSignalSpy finished(&w, &gui::TCopyDataForm::runFinished);
    ASSERT_TRUE(f.clickAndWait(w.btOK));
    ASSERT_TRUE(finished.wait(240000));
    ASSERT_TRUE(exitPressed) << "no table was reported done";
    // Message 0 is the start confirmation, message 1 the stop question the queued click raised.
    EXPECT_EQ(f.messages.texts()[1], "正在导入数据，是否中止？");
    EXPECT_EQ(w.lastRun().outcome, engine::RunOutcome::Interrupted);
    EXPECT_FALSE(w.isVisible()) << "the window closes once the run has ended";
    // Resume state is kept in a config.ini section named after the pair as "[<source>To<target>]".
    const std::string section = "[" + source.name() + "To" + stopped.name() + "]";
    std::string ini = core::fromCp936(f.dir.read("config.ini"));
    size_t at = ini.find(section);
    ASSERT_NE(at, std::string::npos) << ini;
    // HistoryStep=00 below the section would mean nothing is left to resume, so it must be absent
    // after a stop.
    EXPECT_EQ(ini.find("HistoryStep=00", at), std::string::npos) << ini;
    // Tables whose triggers are still disabled show tgenabled 'D'; none may remain after the stop.
    EXPECT_EQ(fixtures::queryValue(stopped.connInfo(),
                                   "select count(*) from pg_trigger where tgenabled = 'D'"),
              "0")
        << "triggers are enabled again";
    EXPECT_EQ(filesIn(f.dir.file("log")).size(), 3u) << "log and report saved";
    // The bar says what the report says: stopped, with the tables really done.
    int done = 0;
    // Tables the report does not mark Failed are counted as done, the number the bar must show
    // after the stop.
    for (const auto& t : w.lastRun().report.tables) done += t.status != engine::TableStatus::Failed;
    const std::string bar = w.runProgress->bar()->format().toStdString();
    EXPECT_EQ(bar.rfind("导入已中止  表 " + std::to_string(done) + "/", 0), 0u) << bar;

    // Start again: Yes, then Yes to resume. A stop question asked during the run
    // and still open when it ends is closed; its Yes then closes nothing.
    w.show();
    f.messages.shown.clear();
    bool questionOutlivedRun = false;
    // When the stop question appears, the callback waits inside it for runFinished, so the
    // question is still open when the run ends; only then does it answer Yes.
    f.messages.answer = [&](const support::ScriptedMessageBox::Shown& shown) {
        if (shown.text == "正在导入数据，是否中止？") {
            QSignalSpy ended(&w, &gui::TCopyDataForm::runFinished);
            questionOutlivedRun = ended.wait(240000);
            return core::MessageAnswer::Yes;
        }
        // Every other question, the resume question among them, gets Yes; plain notices get Ok.
        return shown.buttons == core::MessageButtons::YesNo ? core::MessageAnswer::Yes
                                                            : core::MessageAnswer::Ok;
    };
    QSignalSpy resumed(&w, &gui::TCopyDataForm::runFinished);
    ASSERT_TRUE(f.clickAndWait(w.btOK));
    ASSERT_TRUE(w.runActive());
    // The close box during the run raises the stop question handled by the callback above.
    QCloseEvent closeDuringRun;
    QCoreApplication::sendEvent(&w, &closeDuringRun);
    // The run may already have finished while the callback waited, so a recorded signal counts as
    // well as a new one.
    ASSERT_TRUE(resumed.count() > 0 || resumed.wait(240000));
    EXPECT_TRUE(questionOutlivedRun);
    // The window reports through the closedMessages hook that it closed the outlived stop question
    // as moot.
    EXPECT_EQ(f.closedMessages, std::vector<std::string>{"正在导入数据，是否中止？"});
    EXPECT_TRUE(w.isVisible()) << "the late Yes closed the window";
    ASSERT_NE(w.reportDialog(), nullptr);
    EXPECT_TRUE(w.reportDialog()->isVisible());
    EXPECT_TRUE(resumed.at(0).at(0).toBool()) << ::testing::PrintToString(f.messages.texts());
    // The stop question was open before the run asked whether to resume.
    EXPECT_EQ(f.messages.texts()[2], "检测到导入记录，是否继续上一次的导入作业？");
    EXPECT_EQ(fixtures::dumpPublicTables(stopped.connInfo()),
              fixtures::dumpPublicTables(whole.connInfo()));

    // The tables of the first part show the counts that part recorded (a merge
    // records no stored count).
    int earlierCounted = 0;
    for (const auto& t : w.lastRun().report.tables) {
        // A negative count means that part recorded none, as for a merged table, so there is
        // nothing to compare.
        if (!t.earlierPart || t.sourceRows < 0 || t.targetRows < 0) continue;
        ++earlierCounted;
        // For a table from the earlier part, the target holds the copied source rows plus the kept
        // rows.
        EXPECT_EQ(t.targetRows, t.sourceRows + t.keptRows) << t.table;
    }
    EXPECT_GT(earlierCounted, 0);

    // A closed report opens again from the window.
    w.reportDialog()->close();
    // The closed dialog is freed by deferred deletion, so the posted delete events are run before
    // checking that the window no longer holds it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.reportDialog(), nullptr);
    ASSERT_TRUE(w.btnShowReport->isVisible());
    w.btnShowReport->click();
    ASSERT_NE(w.reportDialog(), nullptr);
    EXPECT_TRUE(w.reportDialog()->isVisible());
    EXPECT_EQ(w.reportDialog()->table()->rowCount(),
              static_cast<int>(w.lastRun().report.tables.size()));
}

// The window's stop is obeyed while the run waits for a source server that has
// stopped answering, which alone would hold the run for the default ten minutes.
TEST(EndToEndTest, TheWindowsStopEndsARunWaitingForASilentServer) {
    support::TdsTestServer server;
    fixtures::SourceAccountSet source("qxe2esilsrc", kRows);
    fixtures::TargetAccountSet target("qxe2esiltgt");
    // The relay forwards to the test server and freezes once it sees the table name in UTF-16LE;
    // pointing the source port at the relay sends all source traffic through it.
    support::FreezingRelay relay(server.port());
    relay.freezeOn(support::utf16le("s_saledetail"));
    app::SideFields sourceFields = apptest::sourceFields(server, source.name());
    sourceFields.port = std::to_string(relay.port());

    apptest::FormFixture f;
    gui::TCopyDataForm& w = *f.form;
    w.show();
    f.fill(asVector(sourceFields), asVector(apptest::targetFields(target.name())));
    // Start: Yes; stop: Yes.
    f.messages.answers = {core::MessageAnswer::Yes, core::MessageAnswer::Yes};
    QSignalSpy finished(&w, &gui::TCopyDataForm::runFinished);
    ASSERT_TRUE(f.clickAndWait(w.btOK));
    // qWaitFor keeps the event loop turning while the relay is polled, so the window's run goes on
    // meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.waitUntilFrozen(0); }, 180000))
        << "the run never reached s_saledetail";
    QElapsedTimer stopping;
    stopping.start();
    w.Button1->click();
    // Generous: the run obeys within seconds.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(30000)) << "the stop was not obeyed";
    EXPECT_LT(stopping.elapsed(), 30000);
    EXPECT_EQ(f.messages.texts()[1], "正在导入数据，是否中止？");
    EXPECT_EQ(w.lastRun().outcome, engine::RunOutcome::Interrupted);
    EXPECT_FALSE(w.isVisible()) << "the window closes once the run has ended";
    const std::string section = "[" + source.name() + "To" + target.name() + "]";
    std::string ini = core::fromCp936(f.dir.read("config.ini"));
    ASSERT_NE(ini.find(section), std::string::npos) << ini;
    // The stored table name runs from after "HistoryTabName=" (15 characters) to the line's
    // carriage return.
    const size_t stored = ini.find("HistoryTabName=", ini.find(section));
    ASSERT_NE(stored, std::string::npos) << ini;
    apptest::expectStoredAtOrBefore(ini.substr(stored + 15, ini.find('\r', stored) - stored - 15),
                                    "s_saledetail");
}

// Exit status with both output streams; runCli gives status -1 and "timed out" when the process
// has not ended in time.
struct CliResult {
    int status;
    std::string out;
    std::string err;
};

// Runs the migrate command with --home set to the program directory; stdin is closed at once, so
// nothing is typed to the process.
CliResult runCli(const fixtures::ProgramDirectory& dir, const QStringList& args) {
    QProcess cli;
    cli.setWorkingDirectory(QString::fromStdString(dir.path()));
    cli.start(LIR2ORBIT_CLI,
              QStringList{"migrate", "--home", QString::fromStdString(dir.path())} + args);
    cli.closeWriteChannel();
    if (!cli.waitForFinished(240000)) return {-1, "", "timed out"};
    return {cli.exitCode(), cli.readAllStandardOutput().toStdString(),
            cli.readAllStandardError().toStdString()};
}

// Builds the --<side>-server, -port, -user, -password and -db pairs from one side's fields.
QStringList fieldArgs(const std::string& side, const app::SideFields& f) {
    QStringList args;
    auto add = [&](const char* name, const std::string& value) {
        args << QString::fromStdString("--" + side + "-" + name) << QString::fromStdString(value);
    };
    add("server", f.server);
    add("port", f.port);
    add("user", f.user);
    add("password", f.password);
    add("db", f.database);
    return args;
}

TEST(EndToEndTest, CommandLineMigratesAndReportsByExitStatus) {
    support::TdsTestServer server;
    fixtures::SourceAccountSet source("qxe2eclisrc", kRows);
    fixtures::TargetAccountSet target("qxe2eclitgt");
    fixtures::ProgramDirectory dir;
    dir.write("loadtable.txt", "");
    app::SideFields s = apptest::sourceFields(server, source.name());
    app::SideFields t = apptest::targetFields(target.name());

    // A refused check: the target database does not exist.
    app::SideFields missing = t;
    missing.database = "qx_no_such_target";
    CliResult refused = runCli(dir, fieldArgs("source", s) + fieldArgs("target", missing));
    // A refused connection check ends with exit status 3 and its message on stderr.
    EXPECT_EQ(refused.status, 3) << refused.err;
    EXPECT_NE(refused.err.find("目标数据库链接失败，请检查相关设置！"), std::string::npos)
        << refused.err;

    // A recorded earlier run of this pair (its servers, databases and run id, the
    // run id also in the target): the question is asked and the flag answers it.
    dir.write("config.ini", "[" + s.database + "To" + t.database +
                                "]\r\nHistoryStep=11\r\nSourceServer=" + s.server + ":" + s.port +
                                "\r\nSourceDatabase=" + s.database +
                                "\r\nTargetServer=" + t.server + ":" + t.port +
                                "\r\nTargetDatabase=" + t.database + "\r\nRunId=earlier\r\n");
    {
        db::TargetConnection earlier;
        earlier.open(target.connectionString());
        engine::writeTargetRun(earlier, "earlier", {});
    }
    // + binds tighter than <<, so --no-resume is appended after both sides' fields.
    CliResult done = runCli(dir, fieldArgs("source", s) + fieldArgs("target", t) << "--no-resume");
    // The question appears on stderr followed by the "n" that --no-resume answers with.
    EXPECT_NE(done.err.find("检测到导入记录，是否继续上一次的导入作业？\nn\n"), std::string::npos)
        << done.err;
    EXPECT_EQ(done.status, 0) << done.err << done.out;
    EXPECT_NE(done.err.find("数据导入完成！"), std::string::npos) << done.err;
    EXPECT_NE(done.out.find("数据导入完成。"), std::string::npos) << done.out;
    EXPECT_EQ(done.out.find('\r'), std::string::npos) << "a pipe gets plain lines";
    EXPECT_EQ(count(target.connInfo(), "s_sale"), count(source.connInfo(), "s_sale"));
    // The connection settings were saved as the window saves them.
    std::string ini = core::fromCp936(dir.read("config.ini"));
    EXPECT_NE(ini.find("SQLPort=" + s.port), std::string::npos) << ini;
    // After a finished run the pair's HistoryStep is reset to 00.
    EXPECT_NE(ini.find("HistoryStep=00"), std::string::npos) << ini;
}

}  // namespace
