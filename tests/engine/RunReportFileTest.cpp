// The run report's JSON file: written as readers of it have always found it, and
// read back into the same report; a file that is not such a report is an error
// naming the file.
#include <gtest/gtest.h>

#include "engine/RunError.h"
#include "engine/RunReportFile.h"
#include "engine/TextFile.h"
#include "fixtures/ProgramDirectory.h"

namespace {

using engine::TableStatus;

// Builds a TableResult with only its name, status and two row counts set, leaving the column lists
// and error empty; a count of -1 is written as null, as target_rows of t_b shows in the next test.
engine::TableResult table(const char* name, TableStatus status, int64_t source, int64_t target) {
    engine::TableResult t;
    t.table = name;
    t.status = status;
    t.sourceRows = source;
    t.targetRows = target;
    return t;
}

// A report built to stress the round trip: a changed-column example key holding a comma and
// quotes, non-ASCII unfilled column names, an error with newline, tab, backslash and a control
// byte, and one more table for each remaining status, named by statusName.
engine::RunReport sampleReport() {
    engine::RunReport report;
    engine::TableResult changed = table("s_sale", TableStatus::Changed, 9, 9);
    changed.changedColumns.push_back({"amount", 2, "17,\"a\"", "1.005", "1.01"});
    changed.unfilledColumns = {"extra", "备注"};
    report.tables.push_back(changed);
    engine::TableResult failed = table("t_bad", TableStatus::Failed, 100, -1);
    failed.error = "duplicate key value\nDETAIL:\tKey (id)=(1) \\ already exists.\x01";
    report.tables.push_back(failed);
    for (TableStatus status : {TableStatus::Copied, TableStatus::Merged, TableStatus::Skipped,
                               TableStatus::Absent, TableStatus::Empty})
        report.tables.push_back(table(engine::statusName(status), status, 0, -1));
    // The last entry pushed is the Empty one, so giving it -1 source rows checks that a null
    // source count is read back as well as a null target count.
    report.tables.back().sourceRows = -1;
    return report;
}

// Compares field by field instead of whole reports, so a failure names the table (through
// SCOPED_TRACE) and the field that differs; the size checks are ASSERT so the indexed loops never
// read past the shorter list.
void expectSameReport(const engine::RunReport& read, const engine::RunReport& written) {
    ASSERT_EQ(read.tables.size(), written.tables.size());
    for (size_t i = 0; i < read.tables.size(); ++i) {
        const engine::TableResult& r = read.tables[i];
        const engine::TableResult& w = written.tables[i];
        SCOPED_TRACE(w.table);
        EXPECT_EQ(r.table, w.table);
        EXPECT_EQ(r.status, w.status);
        EXPECT_EQ(r.sourceRows, w.sourceRows);
        EXPECT_EQ(r.targetRows, w.targetRows);
        ASSERT_EQ(r.changedColumns.size(), w.changedColumns.size());
        for (size_t c = 0; c < r.changedColumns.size(); ++c) {
            EXPECT_EQ(r.changedColumns[c].column, w.changedColumns[c].column);
            EXPECT_EQ(r.changedColumns[c].values, w.changedColumns[c].values);
            EXPECT_EQ(r.changedColumns[c].exampleKey, w.changedColumns[c].exampleKey);
            EXPECT_EQ(r.changedColumns[c].exampleSent, w.changedColumns[c].exampleSent);
            EXPECT_EQ(r.changedColumns[c].exampleStored, w.changedColumns[c].exampleStored);
        }
        EXPECT_EQ(r.unfilledColumns, w.unfilledColumns);
        EXPECT_EQ(r.error, w.error);
    }
}

// Pins the exact text: a bracket line, then one object per table indented by two spaces with its
// keys in a fixed order, a comma ending every line but the last, a -1 count written as null, and
// an "error" key only where the table has an error (t_a has none).
TEST(RunReportFileTest, OneLinePerTableInTheOrderOfItsFields) {
    engine::RunReport report;
    report.tables.push_back(table("t_a", TableStatus::Copied, 3, 3));
    engine::TableResult changed = table("t_b", TableStatus::Changed, 2, -1);
    changed.changedColumns.push_back({"c", 1, "7", "1.5", "2"});
    changed.unfilledColumns = {"x"};
    changed.error = "say \"no\"";
    report.tables.push_back(changed);
    EXPECT_EQ(engine::runReportJson(report),
              "[\n"
              "  {\"table\": \"t_a\", \"status\": \"copied\", \"source_rows\": 3, "
              "\"target_rows\": 3, \"changed_columns\": [], \"unfilled_columns\": []},\n"
              "  {\"table\": \"t_b\", \"status\": \"changed\", \"source_rows\": 2, "
              "\"target_rows\": null, \"changed_columns\": [{\"column\": \"c\", \"values\": 1, "
              "\"example\": {\"key\": \"7\", \"sent\": \"1.5\", \"stored\": \"2\"}}], "
              "\"unfilled_columns\": [\"x\"], \"error\": \"say \\\"no\\\"\"}\n"
              "]\n");
    // An empty report is still a list: just the two bracket lines, nothing between them.
    EXPECT_EQ(engine::runReportJson({}), "[\n]\n");
}

TEST(RunReportFileTest, ReadsBackWhatItWrote) {
    fixtures::ProgramDirectory dir;
    const engine::RunReport written = sampleReport();
    engine::saveRunReportJson(dir.file("report.json"), written);
    expectSameReport(engine::loadRunReportJson(dir.file("report.json")), written);

    // A server's text in another encoding does not cost the report.
    engine::RunReport odd;
    odd.tables.push_back(table("t_odd", TableStatus::Failed, 1, -1));
    // Two bytes that are not UTF-8 are saved; on reading, each comes back as its own three-byte
    // replacement sequence, and the rest of the text is kept.
    odd.tables.back().error = "bad \xff\xfe byte";
    engine::saveRunReportJson(dir.file("odd.json"), odd);
    EXPECT_EQ(engine::loadRunReportJson(dir.file("odd.json")).tables.at(0).error,
              "bad \xEF\xBF\xBD\xEF\xBF\xBD byte");
}

TEST(RunReportFileTest, AFileThatIsNoReportIsAnErrorNamingIt) {
    // In the "a count as text" case, find("1,") first meets the value of source_rows, so that
    // value alone becomes the string "1".
    const std::string good =
        "{\"table\": \"t\", \"status\": \"copied\", \"source_rows\": 1, \"target_rows\": 1, "
        "\"changed_columns\": [], \"unfilled_columns\": []}";
    // reason is a fragment that must appear somewhere in the message, not the whole message.
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"empty file", "", "not valid JSON"},
        {"cut short", "[\n  " + good.substr(0, 40), "not valid JSON"},
        {"not UTF-8", "[{\"table\": \"\xff\"}]", "not valid JSON"},
        {"a trailing comma", "[" + good + ",]", "not valid JSON"},
        {"an object, not a list", good, "not a run report"},
        {"a member missing", "[{\"table\": \"t\", \"status\": \"copied\"}]", "source_rows"},
        {"a count as text",
         "[" + good.substr(0, good.find("1,")) + "\"1\"" + good.substr(good.find("1,") + 1) + "]",
         "number"},
        {"an unknown status", "[{\"table\": \"t\", \"status\": \"copyed\"}]", "copyed"},
        {"the second entry wrong", "[" + good + ", 7]", "entry 2"},
    };
    fixtures::ProgramDirectory dir;
    // Every case reuses one path, overwritten by writeWholeFile, and expects RunError whose
    // message starts with that path and ": ".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("report.json");
        engine::writeWholeFile(path, c.text);
        try {
            engine::loadRunReportJson(path);
            ADD_FAILURE() << "read without complaint";
        } catch (const engine::RunError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(path + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
    // A missing file fails through the same RunError, with the path followed by the system's text
    // for a file that does not exist.
    try {
        engine::loadRunReportJson(dir.file("missing.json"));
        ADD_FAILURE() << "a missing file read";
    } catch (const engine::RunError& e) {
        EXPECT_EQ(std::string(e.what()), dir.file("missing.json") + ": No such file or directory");
    }
}

}  // namespace
