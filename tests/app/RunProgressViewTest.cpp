#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <memory>

#include "app/gui/RunProgressView.h"
#include "engine/Forecast.h"

namespace {

std::string status(const gui::RunProgressView& v) { return v.statusLabel()->text().toStdString(); }
std::string barText(const gui::RunProgressView& v) { return v.bar()->format().toStdString(); }

engine::RunProgress at(int tablesDone, const char* table, int64_t rowsDone, int64_t rowsTotal) {
    engine::RunProgress p;
    p.tablesDone = tablesDone;
    p.tablesTotal = 10;
    p.table = table;
    p.rowsDone = rowsDone;
    p.rowsTotal = rowsTotal;
    return p;
}

// A rehearsal's forecast: 61 s for l_goods, nothing before or after it, so the
// time left at its first row is the forecast whatever the clock says.
engine::Forecast forecast() {
    engine::Forecast f;
    f.tables.push_back({"l_goods", 100, 61, 100});
    return f;
}

TEST(RunProgressViewTest, PhasesUnderTheBarAndAStopThatShowsAtOnce) {
    gui::RunProgressView view;
    view.start();
    EXPECT_EQ(view.elapsedLabel()->text().toStdString(), "已用时 0:00:00");
    EXPECT_EQ(status(view), "正在开始…") << "the clock waits for the resume question";

    view.setPhase(engine::RunPhase::Preparing, {});
    EXPECT_EQ(status(view), "正在准备：列出目标表，执行开始脚本");
    view.setProgress(at(3, "l_goods", 200000, 200000));
    view.setPhase(engine::RunPhase::Checking, "l_goods");
    EXPECT_EQ(status(view), "正在核对表[ l_goods ]到达目标的数据");
    EXPECT_EQ(barText(view), "表 3/10    l_goods  200000/200000 行");

    view.stopping();
    EXPECT_EQ(status(view), "正在停止…");
    EXPECT_EQ(barText(view).rfind("正在停止…", 0), 0u) << barText(view);
    view.setPhase(engine::RunPhase::Copying, "l_trader");
    view.setProgress(at(4, "l_trader", 0, 50));
    EXPECT_EQ(status(view), "正在停止…") << "a later phase does not hide the stop";

    // The end: bar and status say the outcome with the tables the report counts.
    view.tableFinished();
    view.stop("导入已中止", 4);
    EXPECT_EQ(status(view), "导入已中止");
    EXPECT_EQ(barText(view), "导入已中止  表 4/10");
    EXPECT_EQ(view.bar()->value(), 4 * view.bar()->maximum() / 10);
}

TEST(RunProgressViewTest, SeveralTablesUnderWayEachWithItsRows) {
    gui::RunProgressView view;
    view.start();
    view.setPhase(engine::RunPhase::Copying, "a");
    view.tableFinished();
    view.tableFinished();
    engine::RunProgress p = at(2, "b", 30, 80);
    p.working = {{"a", 1200, 4800}, {"b", 40, 80}, {"c", 0, 0}};
    view.setProgress(p);
    EXPECT_FALSE(view.workingLabel()->isHidden());
    EXPECT_EQ(view.workingLabel()->text().toStdString(),
              "正在复制：a  1200/4800 行，b  40/80 行，c");
    EXPECT_EQ(barText(view), "表 2/10    正在复制 3 个表");
    // Two tables done, a quarter of a and half of b.
    const int perTable = view.bar()->maximum() / 10;
    EXPECT_EQ(view.bar()->value(), 2 * perTable + perTable / 4 + perTable / 2);

    // b's end is told before the next report: it counts once.
    p.working = {{"a", 2400, 4800}, {"b", 80, 80}};
    view.setProgress(p);
    view.tableFinished();
    EXPECT_EQ(view.bar()->value(), 2 * perTable + perTable / 2 + perTable);

    // Back to one table at a time: the line goes, the bar names the table again.
    view.setProgress(at(4, "l_goods", 5, 10));
    EXPECT_TRUE(view.workingLabel()->isHidden());
    EXPECT_EQ(barText(view), "表 4/10    l_goods  5/10 行");
    p.tablesDone = 5;
    view.setProgress(p);
    view.stop("导入失败", 5);
    EXPECT_TRUE(view.workingLabel()->isHidden()) << "an ended run has nothing under way";
    EXPECT_EQ(barText(view), "导入失败  表 5/10");
}

TEST(RunProgressViewTest, TimeLeftFromTheForecastAndBothTimesAtTheEnd) {
    gui::RunProgressView view;
    view.setForecast(forecast());
    view.start();
    view.setProgress(at(2, "l_goods", 0, 100));
    view.setPhase(engine::RunPhase::Copying, "l_goods");
    EXPECT_NE(view.elapsedLabel()->text().indexOf(QString::fromUtf8("预计剩余 0:01:01")), -1)
        << view.elapsedLabel()->text().toStdString();
    EXPECT_FALSE(view.forecastAgainstActual()) << "the run has not ended";
    view.stopping();
    view.setPhase(engine::RunPhase::Copying, "l_goods");
    EXPECT_EQ(view.elapsedLabel()->text().indexOf(QString::fromUtf8("预计剩余")), -1)
        << "no time left is promised for a stop";
    view.stop("导入完成", 10);
    ASSERT_TRUE(view.forecastAgainstActual());
    EXPECT_EQ(view.forecastAgainstActual()->rfind("预计用时 1 分 1 秒，实际用时 ", 0), 0u)
        << *view.forecastAgainstActual();

    // The next run has no forecast: nothing to compare at its end.
    view.setForecast(std::nullopt);
    view.start();
    view.setPhase(engine::RunPhase::Copying, "l_goods");
    view.stop("导入完成", 10);
    EXPECT_FALSE(view.forecastAgainstActual());
}

}  // namespace
