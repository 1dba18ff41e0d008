// Tables the import merges, clears with care, derives from or copies in pages.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "TableImportFixture.h"
#include "db/ConnectionStrings.h"
#include "engine/TableImport.h"
#include "fixtures/PgRows.h"
#include "support/TdsTestServer.h"

namespace importtest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

using SpecialTablesTest = ImportFixture;

// Traces the merge: 200 takes the source datavalue b but keeps its name n, 300 (not in source) and
// the unread content column stay, 500 (only in source) is never added, and 100, 101 and 3025 keep
// their target values although the source differs.
TEST_F(SpecialTablesTest, ParametersUpdateOnlyExistingRowsAndSpareTheVersions) {
    onTarget(
        "create table am_sysparam (paramid int primary key, name varchar(40), datavalue "
        "varchar(40), content "
        "varchar(200));");
    onSource("create table am_sysparam (paramid int, name varchar(40), datavalue varchar(40));");
    struct Case {
        const char* source107;  // SQL literal
        const char* target107;
    } cases[] = {{"'2'", "5"}, {"' 2.0'", "5"}, {"'1'", "1"}, {"null", "<null>"}, {"'abc'", "abc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source107);
        onTarget(
            "delete from am_sysparam; insert into am_sysparam values (100, 'v1', '10', null), "
            "(101, 'v2', '11', "
            "null), (3025, 'v3', 'x', null), (107, 'p', '5', 'kept'), (200, 'n', 'a', null), (300, "
            "'o', 'keep', "
            "null);");
        onSource(
            "delete from am_sysparam; insert into am_sysparam values (100, 's1', '9'), (101, 's2', "
            "'9'), (3025, "
            "'s3', 'y'), (200, 'other', 'b'), (500, 'new', 'z'), (107, 'p', " +
            std::string(c.source107) + ");");
        // The log is cleared every round so lines() holds only this import's output.
        host.log.clear();
        importTables({"am_sysparam"});
        EXPECT_EQ(targetRows("select paramid, name, datavalue, coalesce(content, '') from "
                             "am_sysparam order by 1"),
                  (Rows{{"100", "v1", "10", ""},
                        {"101", "v2", "11", ""},
                        {"107", "p", c.target107, "kept"},
                        {"200", "n", "b", ""},
                        {"300", "o", "keep", ""},
                        {"3025", "v3", "x", ""}}));
        // Merged tables end without progress or success line.
        EXPECT_EQ(host.lines(),
                  (std::vector<std::string>{"", "开始导入表[ am_sysparam ]的数据。"}));
    }
}

// Source kind 6 has no rows on the target and is dropped; the issys=1 row (5, 1) is not read; (5,
// 2) is renamed to A2 while keeping the target's other columns; (5, 12) is appended with its
// kind's target kindname and iskind and upflag 0; (7, 1) keeps the target's issys 1 and kindname.
TEST_F(SpecialTablesTest, CategoriesAreAppendedRenamedOrDropped) {
    onTarget(
        "create table am_kind (kind int, id int, name varchar(40), kindname varchar(40), iskind "
        "int, issys int, "
        "upflag int, primary key (kind, id));"
        "insert into am_kind values (5, 1, '系统', '部门类别', 1, 1, 1), (5, 2, 'B', '部门类别', "
        "1, 0, 1),"
        " (7, 1, 'C', '客户类别', 1, 1, 1);");
    onSource(
        "create table am_kind (kind int, id int, name varchar(40), kindname varchar(40), iskind "
        "int, issys int,"
        " upflag int);"
        "insert into am_kind values (5, 12, 'A', 'old', 1, 0, 1), (5, 2, 'A2', 'old', 1, 0, 1),"
        " (6, 1, 'dropped', 'old', 1, 0, 1), (5, 1, 'system rows are not read', 'old', 1, 1, 1),"
        " (7, 1, 'C', 'old', 1, 0, 1);");
    importTables({"am_kind"});
    EXPECT_EQ(
        targetRows(
            "select kind, id, name, kindname, iskind, issys, upflag from am_kind order by 1, 2"),
        (Rows{{"5", "1", "系统", "部门类别", "1", "1", "1"},
              {"5", "2", "A2", "部门类别", "1", "0", "1"},
              {"5", "12", "A", "部门类别", "0", "0", "0"},
              {"7", "1", "C", "客户类别", "1", "1", "1"}}));
}

// The target's built-in employee 99999999 survives, its other employee 4 is replaced by the three
// source rows, and the privilege tables around it are cut back as the checks below list.
TEST_F(SpecialTablesTest, EmployeesKeepTheBuiltInRowsAndLoseTheirPrivileges) {
    onTarget(
        "create table o_oporgpri (opid int, orgid int); insert into o_oporgpri values (1, 1), "
        "(99999999, 1);"
        "create table cw_memberrela (gid int, opid int, sysflag int);"
        "insert into cw_memberrela values (1, 0, 2), (1, 5, 2), (2, 0, 2);"
        "create table cw_privilege (id int, kind int); insert into cw_privilege values (-99, -99), "
        "(0, 0), (1, 1),"
        " (1, 0), (5, 5);"
        "create table m_opgroupdetail (id int, opid int); insert into m_opgroupdetail values (1, "
        "1), (2, 1);"
        "create table m_opgroup (id int, name varchar(20)); insert into m_opgroup values (1, "
        "'admin'), (3, 'x');"
        "create table l_employ (empid int primary key, name varchar(20));"
        "insert into l_employ values (99999999, '系统管理员'), (4, 'old');");
    onSource(
        "create table l_employ (empid int, name varchar(20));"
        "insert into l_employ values (1, '张三'), (2, '李四'), (3, '王五');");
    importTables({"l_employ"});
    EXPECT_EQ(targetColumn("select empid from l_employ order by 1"),
              (std::vector<std::string>{"1", "2", "3", "99999999"}));
    // o_oporgpri is emptied, including its row for 99999999.
    EXPECT_EQ(targetValue("select count(*) from o_oporgpri"), "0");
    // Of cw_memberrela only (1, 0, 2) is left; the other two rows are gone.
    EXPECT_EQ(targetRows("select * from cw_memberrela"), (Rows{{"1", "0", "2"}}));
    // cw_privilege keeps only (-99, -99), (0, 0) and (1, 1); (1, 0) and (5, 5) are removed.
    EXPECT_EQ(targetRows("select * from cw_privilege order by 1, 2"),
              (Rows{{"-99", "-99"}, {"0", "0"}, {"1", "1"}}));
    EXPECT_EQ(targetColumn("select id from m_opgroupdetail"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(targetColumn("select id from m_opgroup"), (std::vector<std::string>{"1"}));
}

// Target stubs stand in for the database helpers: am_rebuildtablekey records its arguments in
// key_calls, fn_chineseletters returns 'PY' and its input, and a no-op trigger on l_goodssku gives
// the import triggers to disable and restore.
TEST_F(SpecialTablesTest, GoodsGetOneSkuEachAndFreshLetterCodes) {
    onTarget(
        "create table l_goods (goodsid serial primary key, code varchar(20), name varchar(40), "
        "pyspell "
        "varchar(40));"
        "create table l_goodssku (goodsid int, skuid int, skucode varchar(20), skuname "
        "varchar(40), isauto int);"
        "insert into l_goodssku values (1, 1, 'stale', 'stale', 0);"
        "create table key_calls (tablename text, keycolumn text);"
        "create function am_rebuildtablekey(t text, k text) returns int language sql as"
        " $$ insert into key_calls values (t, k) returning 1 $$;"
        "create function fn_chineseletters(n text) returns text language sql as $$ select 'PY' || "
        "n $$;"
        "create function sku_noop() returns trigger language plpgsql as $$ begin return new; end "
        "$$;"
        "create trigger sku_t before insert on l_goodssku for each row execute function sku_noop();"
        "create table l_trader (id int, name varchar(40), pyspell varchar(40));");
    onSource(
        "create table l_goods (goodsid int, code varchar(20), name varchar(40), pyspell "
        "varchar(40));"
        "insert into l_goods select g, 'G' || g, '商品' || g, 'old' from generate_series(1, 300) g;"
        "create table l_trader (id int, name varchar(40), pyspell varchar(40));"
        "insert into l_trader values (1, '客户', 'old');");
    importTables({"l_goods", "l_trader"});

    // The stale SKU row is gone: the count is exactly one row per copied good.
    EXPECT_EQ(targetValue("select count(*) from l_goodssku"), "300");
    EXPECT_EQ(
        targetValue("select count(*) from l_goodssku s join l_goods g on g.goodsid = s.goodsid"
                    " where s.skuid = g.goodsid and s.skucode = g.code and s.skuname = g.name and "
                    "isauto = 1"),
        "300");
    // pyspell is recomputed through fn_chineseletters for l_goods and, on the next line, for
    // l_trader, replacing the source's 'old'.
    EXPECT_EQ(targetValue("select count(*) from l_goods where pyspell = 'PY' || name"), "300");
    EXPECT_EQ(targetValue("select pyspell from l_trader"), "PY客户");
    // The key rebuild runs once, for l_goodssku and skuid.
    EXPECT_EQ(targetRows("select * from key_calls"), (Rows{{"l_goodssku", "skuid"}}));
    // The serial sequence is moved past the copied ids 1 to 300, so the next value is 301.
    EXPECT_EQ(targetValue("select nextval('l_goods_goodsid_seq')"), "301");
    EXPECT_TRUE(triggersEnabled("l_goodssku"));
}

// l_goods exists only on the target, and l_goodssku's triggers start disabled; after the import
// they are enabled.
TEST_F(SpecialTablesTest, GoodsSkuTriggersComeBackWhenTheGoodsAreAbsent) {
    onTarget(
        "create table l_goods (goodsid int primary key, code varchar(20), name varchar(40), "
        "pyspell varchar(40));"
        "create table l_goodssku (goodsid int, skuid int);"
        "create function sku_noop() returns trigger language plpgsql as $$ begin return new; end "
        "$$;"
        "create trigger sku_t before insert on l_goodssku for each row execute function sku_noop();"
        "alter table l_goodssku disable trigger all;");
    importTables({"l_goods"});
    EXPECT_TRUE(triggersEnabled("l_goodssku"));
}

// Runs each attachment test twice: with a fresh source connection and with a staging table left on
// it by an earlier run.
class AttachmentTest : public ImportFixture, public testing::WithParamInterface<bool> {};

// With g from 1 to 25, billid g / 4 and itemno g % 4 never repeat a key, and goodsid g * 10 equals
// (billid * 4 + itemno) * 10, which the checks use to tie each target row to its source row.
TEST_P(AttachmentTest, CopiesInPagesOfTenThroughAFreshStagingTable) {
    const bool leftBehind = GetParam();
    onSource(
        "create table p_orderattach (billid int, itemno int, billtypeid int, filename varchar(40), "
        "goodsid int,"
        " content image);"
        "insert into p_orderattach select g / 4, g % 4, 9, '附件' || g || '.png', g * 10,"
        " decode(repeat('0f', 1000), 'hex') from generate_series(1, 25) g;");
    if (leftBehind) {
        // An interrupted earlier run on the same connection (the window keeps it
        // open): its staging table exists and its identity is past 1.
        conSource.execute(
            "create table #t_p_orderattach (id int identity(1,1) primary key, billid int not "
            "null, itemno int not null, billtypeid int not null);"
            "insert into #t_p_orderattach (billid, itemno, billtypeid) select billid, itemno + "
            "40, 0 from p_orderattach;"
            "delete from #t_p_orderattach;");
    }
    onTarget(
        "create table p_orderattach (billid int, itemno int, billtypeid int, filename varchar(40), "
        "skuid int,"
        " content bytea, primary key (billid, itemno, billtypeid));");
    importTables({"p_orderattach"});

    EXPECT_EQ(targetValue("select count(*) from p_orderattach"), "25");
    EXPECT_EQ(
        targetValue(
            "select count(*) from p_orderattach where skuid = (billid * 4 + itemno) * 10"
            " and filename = '附件' || (billid * 4 + itemno) || '.png' and length(content) = 1000"),
        "25");
    std::vector<int> sizes = flushSizes("p_orderattach", "billid, itemno");
    // Pages of ten: 25 rows are stored as 10, 10 and then the last 5.
    EXPECT_EQ(sizes, (std::vector<int>{10, 10, 5}));
    EXPECT_EQ(host.lastProgress(), "正在导入表[ p_orderattach ]的数据(25/25)。");
    EXPECT_EQ(host.lines().back(), "成功导入表 [ p_orderattach ] 25条数据。");
    // No permanent table of that name is made on the source, and the next check shows the #
    // staging table is dropped too.
    EXPECT_FALSE(sourceHasTable("t_p_orderattach"));
    EXPECT_THROW(conSource.execute("select count(*) from #t_p_orderattach"), std::exception)
        << "the run's staging table outlived the copy";
}

// A host that, once the first page of attachments is stored, runs a whole other
// import of the same table from the same source into another target: two runs
// side by side, their pages interleaved.
class InterleavingHost : public enginetest::RecordingHost {
public:
    // The callback to run once, between two pages of p_orderattach.
    std::function<void()> between;
    void progress(const engine::RunProgress& p) override {
        RecordingHost::progress(p);
        // std::exchange empties between before calling it, so the other run starts only once, on
        // the first progress report with rows already done.
        if (p.table == "p_orderattach" && p.rowsDone > 0 && between) std::exchange(between, {})();
    }
};

// Two imports of one source table into two targets, the second started from inside the first
// between its pages, must both end with every row matched to its source row.
TEST_F(SpecialTablesTest, TwoRunsFromOneSourceCopyTheirAttachmentsSideBySide) {
    const char* const targetTable =
        "create table p_orderattach (billid int, itemno int, billtypeid int, filename varchar(40), "
        "skuid int, content bytea, primary key (billid, itemno, billtypeid));";
    onSource(
        "create table p_orderattach (billid int, itemno int, billtypeid int, filename varchar(40), "
        "goodsid int, content image);"
        "insert into p_orderattach select g / 4, g % 4, 9, '附件' || g || '.png', g * 10,"
        " decode(repeat('0f', 100), 'hex') from generate_series(1, 35) g;");
    onTarget(targetTable);

    // The other run: its own connections, target and host.
    support::TempPgDatabase otherTarget("imp_tgt_other");
    support::execPg(otherTarget.connInfo(), targetTable);
    db::SourceConnection otherSource;
    // A second connection to the same source server and database, so the other run has its own
    // session.
    otherSource.open(db::SqlServerConnectionString(server_->host(), std::to_string(server_->port()),
                                                   server_->user(), server_->password(),
                                                   sourceName_, "SQLOLEDB.1"));
    db::TargetConnection otherConnection;
    std::string otherString = conTarget.connectionString();
    // The other target's connection string is this fixture's with the first occurrence of the
    // target database name swapped for the other database's name.
    otherString.replace(otherString.find(target_->name()), target_->name().size(),
                        otherTarget.name());
    otherConnection.open(otherString);
    db::SourceQuery sourceData(otherSource), sourceTmp(otherSource);
    db::TargetQuery targetData(otherConnection), targetTmp(otherConnection);
    enginetest::RecordingHost otherHost;
    engine::RunContext other;
    other.lendConnections(otherSource, otherConnection, sourceData, sourceTmp, targetData,
                          targetTmp);
    other.sourceDatabase = sourceName_;
    other.targetDatabase = otherTarget.name();
    other.programDir = programDir;
    other.host = &otherHost;
    other.TargetTableList = {"p_orderattach"};

    InterleavingHost interleaving;
    bool otherRan = false;
    // The other run reports to otherHost, so its progress never reaches the interleaving host.
    interleaving.between = [&] {
        engine::ImportTables(other, {});
        otherRan = true;
    };
    ctx.host = &interleaving;
    importTables({"p_orderattach"});
    // Without this the check below would not prove the runs interleaved.
    ASSERT_TRUE(otherRan);

    const std::string sql =
        "select count(*) from p_orderattach where skuid = (billid * 4 + itemno) * 10 and "
        "filename = '附件' || (billid * 4 + itemno) || '.png' and length(content) = 100";
    // All 35 rows arrive on each target with the right name, sku and 100-byte content, so neither
    // run's pages took rows of the other.
    EXPECT_EQ(targetValue(sql), "35");
    EXPECT_EQ(fixtures::queryValue(otherTarget.connInfo(), sql), "35");
}

// Names the instances Fresh and LeftBehind after the parameter.
INSTANTIATE_TEST_SUITE_P(StagingTable, AttachmentTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "LeftBehind" : "Fresh";
                         });

TEST_F(SpecialTablesTest, AttachmentsShortOfTheCountFailTheTable) {
    // A NULL key makes the staging insert fail (silently, as the staging table
    // is a convenience): the first page is empty and the count is never reached.
    // The copy ends, and the table fails naming both numbers instead of
    // reporting an empty table as copied.
    onSource(
        "create table p_orderattach (billid int, itemno int, billtypeid int, filename varchar(40));"
        "insert into p_orderattach values (1, 1, 1, 'a'), (null, 2, 1, 'b'), (2, 1, 1, 'c');");
    onTarget(
        "create table p_orderattach (billid int, itemno int, billtypeid int, filename "
        "varchar(40));");
    std::string error;
    try {
        importTables({"p_orderattach"});
    } catch (const std::exception& e) {
        error = e.what();
    }
    // The message names the table and both counts, 0 stored and 3 expected, each between spaces.
    EXPECT_NE(error.find("p_orderattach"), std::string::npos) << error;
    EXPECT_NE(error.find(" 0 "), std::string::npos) << error;
    EXPECT_NE(error.find(" 3 "), std::string::npos) << error;
    EXPECT_FALSE(host.hasLine("成功导入表 [ p_orderattach ] 3条数据。"));
    // The failure is still recorded in the run report, as the last table, with status Failed.
    ASSERT_FALSE(ctx.report.tables.empty());
    EXPECT_EQ(ctx.report.tables.back().status, engine::TableStatus::Failed);
}

}  // namespace
}  // namespace importtest
