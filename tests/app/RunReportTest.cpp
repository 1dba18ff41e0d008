/*
 * Tests how a finished run's report becomes something a person can read. app::reportRows turns
 * engine::RunReport tables into rows with a status, notes and a warning flag, and app::reportText
 * renders those rows as tab-separated text. The dialog shows the same rows with warnings first,
 * sorts the count columns numerically and copies the selection. Separately, a resumed run gets the
 * counts of its earlier part through saveRunReport, findNewestReport, loadRunReport and
 * takeEarlierCounts, and a saved report is named after the run log of its source and target pair.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableWidget>
#include <ctime>

#include "app/RunReportFiles.h"
#include "app/RunReportText.h"
#include "app/gui/RunReportDialog.h"
#include "fixtures/ProgramDirectory.h"

namespace {

using engine::TableStatus;

// Builds one table result with the given counts. A count of -1 means the count is unknown, and the
// expected text shows it as an empty cell (see t_skip and t_bad's target).
engine::TableResult table(const char* name, TableStatus status, int64_t source, int64_t target) {
    engine::TableResult t;
    t.table = name;
    t.status = status;
    t.sourceRows = source;
    t.targetRows = target;
    return t;
}

// What a support engineer must not miss, table by table.
struct Row {
    engine::TableResult result;
    // Whether reportRows must flag this table; the tests compare it index by index with the
    // produced rows.
    bool warning;
};

// Serves as both the input and the expected flags, so the order here is the order reportRows must
// keep. For example, t_short with 1000 source and 999 target rows is flagged, while the merged
// am_sysparam (5 and 40) is not.
std::vector<Row> sampleRows() {
    engine::TableResult changed = table("s_sale", TableStatus::Changed, 9, 9);
    // The last field is what the resume test later reads back as exampleStored.
    changed.changedColumns.push_back({"amount", 2, "17", "1.005", "1.01"});
    engine::TableResult failed = table("t_bad", TableStatus::Failed, 100, -1);
    failed.error = "duplicate key value violates unique constraint";
    engine::TableResult unfilled = table("l_goods", TableStatus::Copied, 10, 10);
    unfilled.unfilledColumns = {"pyspell"};
    return {
        {unfilled, false},
        {changed, true},
        {table("am_sysparam", TableStatus::Merged, 5, 40), false},
        {failed, true},
        {table("t_short", TableStatus::Copied, 1000, 999), true},
        {table("t_skip", TableStatus::Skipped, -1, -1), false},
        {table("t_none", TableStatus::Empty, 0, 0), false},
    };
}

// Pushes the same rows in the same order, so row i of the result lines up with sampleRows()[i].
engine::RunReport sampleReport() {
    engine::RunReport report;
    for (const auto& r : sampleRows()) report.tables.push_back(r.result);
    return report;
}

TEST(RunReportTest, WarningsMarkChangedFailedAndMissingRows) {
    std::vector<app::ReportRow> rows = app::reportRows(sampleReport());
    std::vector<Row> expected = sampleRows();
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].table);
        EXPECT_EQ(rows[i].warning, expected[i].warning);
    }
    // Index 1 is s_sale: its notes must carry the changed column's example value.
    EXPECT_NE(rows[1].notes.find("1.005"), std::string::npos) << rows[1].notes;
    EXPECT_NE(rows[3].notes.find("duplicate key"), std::string::npos);
    EXPECT_NE(rows[0].notes.find("pyspell"), std::string::npos);
    std::string text = app::reportText(rows);
    EXPECT_EQ(text.substr(0, text.find('\n')), "表名\t状态\t源行数\t目标行数\t说明");
    // A skipped table with -1 counts gives empty count and note cells, and the line still ends
    // with its tab separators.
    EXPECT_NE(text.find("t_skip\t已跳过\t\t\t\n"), std::string::npos) << text;
    EXPECT_NE(text.find("t_short\t已复制\t1000\t999\t"), std::string::npos) << text;
}

TEST(RunReportDialogTest, SortsCountsAsNumbersCopiesTheSelectionAndHighlightsWarnings) {
    gui::RunReportDialog dialog(sampleReport(), "报告已保存：/x");
    QTableWidget* t = dialog.table();
    ASSERT_EQ(t->rowCount(), static_cast<int>(sampleRows().size()));
    auto tableAt = [t](int row) { return t->item(row, 0)->text().toStdString(); };
    auto shownOrder = [&] {
        std::vector<std::string> order;
        for (int r = 0; r < t->rowCount(); ++r) order.push_back(tableAt(r));
        return order;
    };
    // Warnings first, each group in the run's order.
    EXPECT_EQ(shownOrder(), (std::vector<std::string>{"s_sale", "t_bad", "t_short", "l_goods",
                                                      "am_sysparam", "t_skip", "t_none"}));
    // In the warnings-first order, the first three rows are the three flagged tables, and only
    // they carry the warning background.
    for (int r = 0; r < t->rowCount(); ++r) {
        SCOPED_TRACE(tableAt(r));
        bool warned = t->item(r, 0)->background().color() == gui::RunReportDialog::kWarningColor;
        EXPECT_EQ(warned, r < 3);
    }

    // Column 2 holds source rows. Sorted as numbers: -1 (t_skip, shown empty), 0, 5, 9, 10, 100,
    // 1000. Sorted as text, "1000" would come before "5".
    t->sortItems(2, Qt::AscendingOrder);
    EXPECT_EQ(shownOrder(), (std::vector<std::string>{"t_skip", "t_none", "am_sysparam", "s_sale",
                                                      "l_goods", "t_bad", "t_short"}));

    // After the sort, row 5 is t_bad and row 2 is am_sysparam. t_bad is selected first, yet the
    // copy lists am_sysparam first, so the copy follows the shown order and not the order of
    // selection.
    t->selectionModel()->select(t->model()->index(5, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    t->selectionModel()->select(t->model()->index(2, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialog.copy();
    QString copied = QApplication::clipboard()->text();
    // The merged note states the difference: 40 target rows minus 5 source rows is 35.
    EXPECT_EQ(copied.toStdString(),
              "表名\t状态\t源行数\t目标行数\t说明\n"
              "am_sysparam\t已合并\t5\t40\t与目标表自带的行合并，目标多出 35 行\n"
              "t_bad\t失败\t100\t\tduplicate key value violates unique constraint\n");

    EXPECT_EQ(dialog.copiedLabel()->text().toStdString(), "已复制 2 行");

    t->clearSelection();
    // With no selection every row is taken. The header and each row end with a newline, so there
    // are rowCount + 1 newlines.
    EXPECT_EQ(dialog.selectedText().count('\n'), t->rowCount() + 1) << "nothing selected: all";
    dialog.copy();
    EXPECT_EQ(dialog.copiedLabel()->text().toStdString(),
              "已复制 " + std::to_string(t->rowCount()) + " 行");
}

// What the run expects is said in the row and not flagged; what it does not
// expect still is.
TEST(RunReportTest, ExpectedDifferencesAreExplainedNotFlagged) {
    // 30 source rows plus 1 kept row is 31, which is what the target has, so this is explained
    // rather than flagged. l_dept keeps 1 row but still has 30, so it is flagged.
    engine::TableResult builtIn = table("l_employ", TableStatus::Copied, 30, 31);
    builtIn.keptRows = 1;
    engine::TableResult lost = table("l_dept", TableStatus::Copied, 30, 30);
    lost.keptRows = 1;
    // A failure whose error is this abort text gets its own status and remains a warning.
    engine::TableResult stopped = table("s_sale", TableStatus::Failed, 900, -1);
    stopped.error = "数据导入已中止。";
    // Skipped tables from an earlier part are not flagged: one has counts from the last check, and
    // one has none recorded.
    engine::TableResult earlier = table("a_bill", TableStatus::Skipped, 12, 12);
    earlier.earlierPart = true;
    engine::TableResult uncounted = table("a_old", TableStatus::Skipped, -1, -1);
    uncounted.earlierPart = true;
    struct Case {
        engine::TableResult result;
        const char* status;
        bool warning;
        const char* note;
    } cases[] = {
        {builtIn, "已复制", false, "目标表保留了自带的 1 行"},
        {lost, "已复制", true, "目标行数与源行数不一致"},
        {table("am_kind", TableStatus::Merged, 3, 4), "已合并", false, "目标多出 1 行"},
        {stopped, "已中止", true, "导入在此表中止"},
        {earlier, "已跳过", false, "上次导入已完成，行数为上次核对所记"},
        {uncounted, "已跳过", false, "上次的核对报告中没有它的行数"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.table);
        engine::RunReport report;
        report.tables.push_back(c.result);
        // Each case is a one-table report, so its row is at index 0.
        app::ReportRow row = app::reportRows(report).at(0);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.warning, c.warning);
        EXPECT_NE(row.notes.find(c.note), std::string::npos) << row.notes;
    }
}

// A resumed run's tables that its earlier part copied show that part's counts,
// read back from the report it saved; a table on the skip list stays uncounted.
TEST(RunReportTest, AResumedRunShowsTheEarlierPartsCounts) {
    fixtures::ProgramDirectory dir;
    engine::RunReport first;
    engine::TableResult employ = table("l_employ", TableStatus::Copied, 30, 31);
    employ.keptRows = 1;
    engine::TableResult sale = table("s_sale", TableStatus::Changed, 9, 9);
    sale.changedColumns.push_back({"amount", 2, "17", "1.005", "1.01"});
    engine::TableResult stopped = table("t_next", TableStatus::Failed, 50, -1);
    stopped.error = "数据导入已中止。";
    first.tables = {employ, sale, table("t_skip", TableStatus::Skipped, -1, -1), stopped};
    // Saves the first part's report, which findNewestReport must find again for the same pair.
    app::saveRunReport(dir.path(), "qxa", "qxb", std::time(nullptr), first);
    // Another pair's report, written after the first: it must not be chosen for qxa and qxb.
    dir.write("log/qxaToqxc_2026-1-1_10_00_00.report.json", "[]");  // another pair

    engine::RunReport resumed;
    for (const char* name : {"l_employ", "s_sale"}) {
        engine::TableResult t = table(name, TableStatus::Skipped, -1, -1);
        t.earlierPart = true;
        resumed.tables.push_back(t);
    }
    resumed.tables.push_back(table("t_skip", TableStatus::Skipped, -1, -1));
    resumed.tables.push_back(table("t_next", TableStatus::Copied, 50, 50));

    std::string earlier = app::findNewestReport(dir.path(), "qxa", "qxb");
    ASSERT_NE(earlier, "");
    // Only tables marked earlierPart take counts from the loaded report. So t_skip, which is not
    // marked, stays at -1, and t_next keeps this part's own 50.
    app::takeEarlierCounts(resumed, app::loadRunReport(earlier));
    const auto& t = resumed.tables;
    EXPECT_EQ(t[0].sourceRows, 30);
    EXPECT_EQ(t[0].targetRows, 31);
    EXPECT_EQ(t[0].keptRows, 1);
    EXPECT_EQ(t[1].sourceRows, 9);
    ASSERT_EQ(t[1].changedColumns.size(), 1u);
    EXPECT_EQ(t[1].changedColumns[0].exampleStored, "1.01");
    EXPECT_EQ(t[2].sourceRows, -1) << "on the skip list: nothing to take";
    EXPECT_EQ(t[3].targetRows, 50) << "this part's own counts stay";
    std::vector<app::ReportRow> rows = app::reportRows(resumed);
    // keptRows came back too, so 30 plus 1 matches the 31 target rows and no warning is raised.
    EXPECT_FALSE(rows[0].warning) << rows[0].notes;

    // No saved report for this pair gives an empty path.
    EXPECT_EQ(app::findNewestReport(dir.path(), "qxa", "qxd"), "");
    dir.write("log/broken.report.json", "{not json");
    // A file that is not valid JSON makes loading throw std::runtime_error.
    EXPECT_THROW(app::loadRunReport(dir.file("log/broken.report.json")), std::runtime_error);
}

// Sets both access and modification time, so the log's age can be placed relative to the run's
// start.
void setModified(const std::string& path, std::time_t when) {
    utimbuf times{when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

TEST(RunReportTest, SavedBesideTheRunLogOfThePair) {
    fixtures::ProgramDirectory dir;
    std::time_t now = std::time(nullptr);
    dir.write("log/qxaToqxb_2026-1-1_9_00_00.log", "earlier run");
    // This log is an hour old, before the run's start at now - 60. The other logs are not this
    // pair's plain .log files. That leaves the 10_00_00 log as this run's.
    setModified(dir.file("log/qxaToqxb_2026-1-1_9_00_00.log"), now - 3600);
    dir.write("log/qxaToqxb_2026-1-1_10_00_00.log", "this run");
    dir.write("log/qxaToqxb_x_2026-1-1_10_00_01.log", "another pair");
    dir.write("log/qxaToqxb_2026-1-1_10_00_02.log.txt", "not a log");

    engine::RunReport report = sampleReport();
    std::string saved = app::saveRunReport(dir.path(), "qxa", "qxb", now - 60, report);
    // The report takes the stem of this run's log and adds .report.txt.
    EXPECT_EQ(saved, dir.file("log/qxaToqxb_2026-1-1_10_00_00.report.txt"));
    EXPECT_EQ(dir.read("log/qxaToqxb_2026-1-1_10_00_00.report.txt"),
              app::reportText(app::reportRows(report)));
    // A JSON copy is written beside the text, under the same stem.
    EXPECT_NE(dir.read("log/qxaToqxb_2026-1-1_10_00_00.report.json").find("\"t_short\""),
              std::string::npos);

    // Without a log of this run the report still gets a name of its own.
    fixtures::ProgramDirectory empty;
    // With no log at all, the name still begins with the pair's prefix inside log/.
    std::string alone = app::saveRunReport(empty.path(), "qxa", "qxb", now, report);
    EXPECT_EQ(alone.rfind(empty.file("log/qxaToqxb_"), 0), 0u) << alone;
    // The returned path is full, so the directory prefix and its separator are cut off before
    // reading.
    EXPECT_NE(empty.read(alone.substr(empty.path().size() + 1)), "");
}

}  // namespace
