/*
 * Tests CliRunHost, which turns a run's log calls into output on a stream: on a terminal it
 * rewrites the open line with "\r\033[K", redraws at most every 100 ms and shows the tables under
 * way and the time left; on a pipe it prints each line once in its final form, plus a progress
 * line every five seconds. logText keeps only the log lines, joined by "\r\n". ManualClock feeds
 * time through ProgressPace, so every interval is exact. The CliMessageBox tests cover how a
 * message or question is answered by a preset, by terminal input or by a prompt rule.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <utility>

#include "app/CliMessageBox.h"
#include "app/CliRunHost.h"
#include "support/ScriptedMessageBox.h"

namespace {

// What a table import does to the log: a line, its progress replacements, the next line.
void tableRun(engine::RunHost& host) {
    // The leading "\r\n" opens a new line: the stream shows it as one "\n", while logText keeps it
    // as written.
    host.appendLog("\r\n开始导入");
    host.appendLog("l_goods 0/3");
    host.replaceLastLog("l_goods 1/3");
    host.replaceLastLog("l_goods 3/3");
    host.appendLog("l_unit 0/1");
    host.replaceLastLog("l_unit 1/1 完成");
}

TEST(CliRunHostTest, PipeGetsEveryLineOnceInItsFinalForm) {
    std::ostringstream out;
    support::ScriptedMessageBox messages{support::ScriptedMessageBox::Unscripted::No};
    app::CliRunHost host(out, false, messages);
    tableRun(host);
    host.finish();
    // Replacements never reach a pipe; only the line each one ends in does, and finish ends the
    // last line.
    EXPECT_EQ(out.str(), "\n开始导入\nl_goods 3/3\nl_unit 1/1 完成\n");
    EXPECT_EQ(host.logText(), "\r\n开始导入\r\nl_goods 3/3\r\nl_unit 1/1 完成");
}

// A clock the test moves by hand.
struct ManualClock {
    app::ProgressPace::Clock::time_point now{};
    void advance(int ms) { now += std::chrono::milliseconds(ms); }
    app::ProgressPace pace() {
        app::ProgressPace pace;
        // The lambda captures this, so the ManualClock must outlive every host that uses its pace,
        // and each copy of the pace reads the same clock.
        pace.now = [this] { return now; };
        return pace;
    }
};

TEST(CliRunHostTest, TerminalRewritesTheProgressLineInPlace) {
    std::ostringstream out;
    support::ScriptedMessageBox messages{support::ScriptedMessageBox::Unscripted::No};
    ManualClock clock;
    app::CliRunHost host(out, true, messages, clock.pace());
    tableRun(host);  // every replacement within the same instant: only final forms show
    host.finish();
    // An appended line is drawn at once; the later replacements fall in the same instant, so they
    // are held, and the held final form is drawn before the next line starts.
    EXPECT_EQ(out.str(),
              "\n开始导入\nl_goods 0/3\r\033[Kl_goods 3/3\nl_unit 0/1\r\033[Kl_unit 1/1 完成\n");
    EXPECT_EQ(host.logText(), "\r\n开始导入\r\nl_goods 3/3\r\nl_unit 1/1 完成");
}

TEST(CliRunHostTest, TerminalRedrawsAtMostTenTimesASecond) {
    std::ostringstream out;
    support::ScriptedMessageBox messages{support::ScriptedMessageBox::Unscripted::No};
    ManualClock clock;
    app::CliRunHost host(out, true, messages, clock.pace());
    host.appendLog("t 0/9");
    const std::pair<int, const char*> steps[] = {
        {10, "t 1/9"}, {95, "t 2/9"}, {100, "t 3/9"}, {50, "t 4/9"}, {60, "t 5/9"}};
    for (const auto& [ms, text] : steps) {
        clock.advance(ms);
        host.replaceLastLog(text);
    }
    host.finish();
    EXPECT_EQ(out.str(), "t 0/9\r\033[Kt 2/9\r\033[Kt 3/9\r\033[Kt 5/9\n");
}

TEST(CliRunHostTest, PipeShowsATableStillBeingCopiedEveryFiveSeconds) {
    std::ostringstream out;
    support::ScriptedMessageBox messages{support::ScriptedMessageBox::Unscripted::No};
    ManualClock clock;
    app::CliRunHost host(out, false, messages, clock.pace());
    auto at = [&](int ms, const char* table, int64_t done, int64_t total) {
        clock.advance(ms);
        engine::RunProgress p;
        p.table = table;
        p.rowsDone = done;
        p.rowsTotal = total;
        host.progress(p);
    };
    host.appendLog("正在导入表[ big ]的数据");
    // Times add up to 0, 1, 5, 6, 10 and 15 s; a rate is rows over the seconds since the table was
    // first reported (20000 in 5 s, 40000 in 10 s, both 4000), and a table whose rows are all in
    // gets no line.
    at(0, "big", 0, 100000);
    at(1000, "big", 1000, 100000);  // too early
    at(4000, "big", 20000, 100000);
    at(1000, "big", 25000, 100000);  // too early again
    at(4000, "big", 40000, 100000);
    at(5000, "big", 100000, 100000);  // finished: its own line says so
    at(0, "small", 0, 10);
    at(6000, "small", 10, 10);
    host.replaceLastLog("成功导入表 [ big ] 100000条数据。");
    host.finish();
    EXPECT_EQ(out.str(),
              "big: 20000/100000 rows, 4000 rows/s\n"
              "big: 40000/100000 rows, 4000 rows/s\n"
              "成功导入表 [ big ] 100000条数据。\n");
    EXPECT_EQ(host.logText(), "成功导入表 [ big ] 100000条数据。") << "the log keeps its own lines";
}

// A forecast of 100 s for one table, the run on its pace: halfway, 50 s left; the
// terminal's redraw shows it, the line's final form is the log's.
TEST(CliRunHostTest, TimeLeftFromTheForecastOnTheTerminalAndThePipe) {
    struct Case {
        bool terminal;
        const char* shown;
    } cases[] = {
        {true, "big 0/100000\r\033[Kbig 50000/100000  预计剩余 0:00:50\r\033[Kbig 50000/100000\n"},
        {false, "big: 50000/100000 rows, 1000 rows/s, 0:00:50 left\nbig 50000/100000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal ? "terminal" : "pipe");
        std::ostringstream out;
        support::ScriptedMessageBox messages{support::ScriptedMessageBox::Unscripted::No};
        ManualClock clock;
        app::CliRunHost host(out, c.terminal, messages, clock.pace());
        engine::Forecast forecast;
        forecast.tables.push_back({"big", 100000, 100, 100000});
        host.setForecast(forecast);
        EXPECT_FALSE(host.forecastAgainstActual()) << "the run has not begun working";
        // Until the Preparing phase, forecastAgainstActual gives no value; the 50 s it reports
        // afterwards are the clock's advance since then.
        host.phase(engine::RunPhase::Preparing, {});
        host.appendLog("big 0/100000");
        // The fields in order are tables done, tables in all, the table, its rows done, its rows
        // in all and the tables under way, here none.
        host.progress({0, 1, "big", 0, 100000, {}});
        clock.advance(50000);
        host.progress({0, 1, "big", 50000, 100000, {}});
        host.replaceLastLog("big 50000/100000");
        host.finish();
        EXPECT_EQ(out.str(), c.shown);
        EXPECT_EQ(host.forecastAgainstActual(), "预计用时 1 分 40 秒，实际用时 50 秒。");
    }
}

// Several tables under way, the report about the first of them.
engine::RunProgress underWay(int done, int total, std::vector<engine::TableUnderWay> tables) {
    // The report names the first table's rows, so tables must not be empty.
    engine::RunProgress p{done,
                          total,
                          tables.front().table,
                          tables.front().rowsDone,
                          tables.front().rowsTotal,
                          std::move(tables)};
    return p;
}

// The status takes the open line's place; log lines go above it in their final
// form; the tables done, the open line is the progress again.
TEST(CliRunHostTest, TerminalShowsTheTablesUnderWayOnItsLastLine) {
    std::ostringstream out;
    support::ScriptedMessageBox messages{support::ScriptedMessageBox::Unscripted::No};
    ManualClock clock;
    app::ProgressPace pace = clock.pace();
    pace.columns = [] { return 80; };
    app::CliRunHost host(out, true, messages, pace);
    // 100 s for each of a and b: a fifth of both done in 20 s, the run on pace.
    engine::Forecast forecast;
    forecast.tables = {{"a", 5000, 100, 5000}, {"b", 5000, 100, 5000}};
    host.setForecast(forecast);
    host.phase(engine::RunPhase::Preparing, {});
    host.appendLog("开始导入");
    clock.advance(40000);
    // At 40 s, 40 of the 200 forecast seconds are done at an even pace, so 160 s are left, shown
    // as 0:02:40.
    host.progress(underWay(0, 2, {{"a", 1000, 5000}, {"b", 1000, 5000}}));
    host.replaceLastLog("开始导入表");  // held back under the status
    // Appending draws the held line in its final form, ends it and draws the status again below
    // it.
    host.appendLog("成功导入表 [ c ] 5条数据。");
    clock.advance(50);
    // Only 50 ms after the last redraw, so nothing is written.
    host.progress(underWay(0, 2, {{"a", 1100, 5000}, {"b", 1000, 5000}}));  // too soon to redraw
    clock.advance(50);
    // a is done: 150 of 200 s in 40 s, the rest at that pace.
    host.progress(underWay(1, 2, {{"b", 2500, 5000}}));
    // Finishing gives the open line back to the last log line, still with a time left of 0:00:00;
    // finish redraws it bare and ends it.
    host.phase(engine::RunPhase::Finishing, {});
    host.finish();
    EXPECT_EQ(out.str(),
              "开始导入"
              "\r\033[K表 0/2：a 1000/5000，b 1000/5000  预计剩余 0:02:40"
              "\r\033[K开始导入表\n"
              "\r\033[K表 0/2：a 1000/5000，b 1000/5000  预计剩余 0:02:40"
              "\r\033[K表 1/2：b 2500/5000  预计剩余 0:00:13"
              "\r\033[K成功导入表 [ c ] 5条数据。  预计剩余 0:00:00"
              "\r\033[K成功导入表 [ c ] 5条数据。\n");
    EXPECT_EQ(host.logText(), "开始导入表\r\n成功导入表 [ c ] 5条数据。");
}

// The status within the terminal's width: the tables that do not fit are
// counted, a name too long for even one table is shortened.
TEST(CliRunHostTest, TerminalStatusKeepsWithinTheWidth) {
    struct Case {
        int columns;
        const char* status;
    } cases[] = {
        {57, "表 12/400：long_table_name_one 1200/5000，b 30/80，c 7/9"},
        {56, "表 12/400：long_table_name_one 1200/5000，另 2 个"},
        {49, "表 12/400：long_table_name_o… 1200/5000，另 2 个"},
        {30, "表 12/400：long_table_name_on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        std::ostringstream out;
        support::ScriptedMessageBox messages{support::ScriptedMessageBox::Unscripted::No};
        ManualClock clock;
        app::ProgressPace pace = clock.pace();
        pace.columns = [&c] { return c.columns; };
        app::CliRunHost host(out, true, messages, pace);
        host.progress(
            underWay(12, 400, {{"long_table_name_one", 1200, 5000}, {"b", 30, 80}, {"c", 7, 9}}));
        // The status is drawn even with no open line before it.
        EXPECT_EQ(out.str(), std::string("\r\033[K") + c.status);
    }
}

// Each table under way gets today's line, all of them together every five
// seconds, a table once it has been under way that long and until its rows are in.
TEST(CliRunHostTest, PipeShowsEachTableUnderWayEveryFiveSeconds) {
    std::ostringstream out;
    support::ScriptedMessageBox messages{support::ScriptedMessageBox::Unscripted::No};
    ManualClock clock;
    app::CliRunHost host(out, false, messages, clock.pace());
    auto at = [&](int ms, std::vector<engine::TableUnderWay> tables) {
        clock.advance(ms);
        host.progress(underWay(0, 3, std::move(tables)));
    };
    host.appendLog("开始导入");
    // Absolute times are 0, 1, 6, 7, 11 and 16 s; b is finished at 6 s and never shown, and c,
    // first reported at 7 s, is shown at 16 s with 30000 rows in 9 s, truncated to 3333.
    at(0, {{"a", 0, 100000}, {"b", 0, 1000}});
    at(1000, {{"a", 1000, 100000}, {"b", 500, 1000}});  // too early
    at(5000, {{"a", 24000, 100000}, {"b", 1000, 1000}});
    at(1000, {{"a", 25000, 100000}, {"c", 0, 50000}});
    at(4000, {{"a", 44000, 100000}, {"c", 10000, 50000}});  // c began 4 s ago
    at(5000, {{"a", 64000, 100000}, {"c", 30000, 50000}});
    host.finish();
    EXPECT_EQ(out.str(),
              "a: 24000/100000 rows, 4000 rows/s\n"
              "a: 44000/100000 rows, 4000 rows/s\n"
              "a: 64000/100000 rows, 4000 rows/s\n"
              "c: 30000/50000 rows, 3333 rows/s\n"
              "开始导入\n");
}

TEST(CliRunHostTest, MessageEndsTheOpenLineFirst) {
    std::ostringstream out;
    support::ScriptedMessageBox messages{support::ScriptedMessageBox::Unscripted::No};
    app::CliRunHost host(out, false, messages);
    host.appendLog("\r重启外键完成。");
    host.showMessage("提示", "数据导入完成！", core::MessageIcon::Warning);
    // showMessage ends the open line on the stream before the text goes to the message box, not to
    // the stream.
    EXPECT_EQ(out.str(), "\n重启外键完成。\n") << "a lone \\r is a line break";
    ASSERT_EQ(messages.texts(), std::vector<std::string>{"数据导入完成！"});
}

TEST(CliMessageBoxTest, QuestionAnsweredByPresetThenTerminalElseNo) {
    struct Case {
        const char* name;
        std::optional<bool> preset;
        bool terminal;
        std::string input;
        bool yes;
    } cases[] = {
        {"preset yes", true, false, "", true},
        {"preset no beats terminal", false, true, "y\n", false},
        {"terminal yes after a bad answer", std::nullopt, true, "maybe\nY\n", true},
        {"terminal closed", std::nullopt, true, "", false},
        {"no terminal, no preset", std::nullopt, false, "y\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream err;
        std::istringstream in(c.input);
        // The constructor takes the error stream, the input, whether there is a terminal and an
        // optional preset answer.
        app::CliMessageBox box(err, in, c.terminal, c.preset);
        auto answer = box.show("提示", "检测到导入记录，是否继续上一次的导入作业？",
                               core::MessageIcon::Information, core::MessageButtons::YesNo);
        EXPECT_EQ(answer, c.yes ? core::MessageAnswer::Yes : core::MessageAnswer::No);
        // Every case writes "title: text" to the error stream first, even when the answer comes
        // without asking.
        EXPECT_EQ(err.str().rfind("提示: 检测到导入记录", 0), 0u) << err.str();
    }
}

TEST(CliMessageBoxTest, PromptRuleAnswersWithoutAskingAndCancelsARepeat) {
    struct Case {
        const char* name;
        bool repeatCancels;
        std::vector<core::MessageAnswer> answers;  // to prompts A, A, B, A
    } cases[] = {
        {"repeat cancels",
         true,
         {core::MessageAnswer::Ok, core::MessageAnswer::Cancel, core::MessageAnswer::Ok,
          core::MessageAnswer::Ok}},
        {"every prompt answered alike",
         false,
         {core::MessageAnswer::Ok, core::MessageAnswer::Ok, core::MessageAnswer::Ok,
          core::MessageAnswer::Ok}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream err;
        std::istringstream in("n\nn\nn\nn\n");
        // Every input line is "n", so the answers come from the prompt rule, not from the
        // terminal.
        app::CliMessageBox box(err, in, true, false);
        box.setPromptRule(core::MessageAnswer::Ok, c.repeatCancels);
        std::vector<core::MessageAnswer> answers;
        for (const char* prompt : {"A", "A", "B", "A"})
            answers.push_back(
                box.show("QXZip", prompt, core::MessageIcon::None, core::MessageButtons::OkCancel));
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(box.show("QXZip", "?", core::MessageIcon::None, core::MessageButtons::YesNo),
                  core::MessageAnswer::No)
            << "questions keep their preset answer";
    }
}

TEST(CliMessageBoxTest, LineBreaksOfATextBecomeNewlines) {
    std::ostringstream err;
    std::istringstream in;
    app::CliMessageBox box(err, in, false);
    box.show("提示", "a\r\nb", core::MessageIcon::Warning, core::MessageButtons::Ok);
    // The title is put before the text, "\r\n" becomes "\n" and the message ends with a newline;
    // with an Ok button and no terminal, nothing is read.
    EXPECT_EQ(err.str(), "提示: a\nb\n");
}

}  // namespace
