/*
 * Checks engine::TimeLeft, which estimates the seconds left in a run from an optional forecast and
 * a stream of phase changes and progress reports. The tests replay Feed records in order through
 * feedAll, each with its working time, and then ask secondsLeft at a given time. With a forecast,
 * the forecast seconds done so far set the pace that scales the forecast seconds still to come,
 * and that correction is capped. Without one, the share of tables done sets the speed. The last
 * test covers forecastOfRun, restart and the duration texts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/TimeLeft.h"

namespace {

using engine::RunPhase;
using engine::RunProgress;

// a, b, c: 100, 200, 100 seconds for 1000, 2000, 1000 rows (10 rows a second);
// 10 seconds before the tables, 90 after: 500 in all.
engine::Forecast forecast(bool withB = true) {
    engine::Forecast f;
    f.preparingSeconds = 10;
    f.tables.push_back({"a", 1000, 100, 1000});
    if (withB) f.tables.push_back({"b", 2000, 200, 2000});
    f.tables.push_back({"c", 1000, 100, 1000});
    f.afterTablesSeconds = 90;
    return f;
}

// What the run told, at a working time.
struct Feed {
    // A record with phase set stands for a phase change; otherwise progress is used.
    double at;
    std::optional<RunPhase> phase;
    RunProgress progress;
};

Feed phase(double at, RunPhase p) { return {at, p, {}}; }
Feed table(double at, int done, int total, const char* name, int64_t rows, int64_t of) {
    // Fields in order: tables done, tables in all, the reporting table, its rows done, its rows in
    // all, and an empty list of tables under way.
    return {at, std::nullopt, {done, total, name, rows, of, {}}};
}

// The order of the feeds matters, because each call updates the estimate's state at its time.
void feedAll(engine::TimeLeft& estimate, const std::vector<Feed>& feeds) {
    for (const Feed& feed : feeds) {
        if (feed.phase) {
            estimate.phase(*feed.phase, feed.at);
        } else {
            estimate.progress(feed.progress, feed.at);
        }
    }
}

// Worked examples: on pace, 210 forecast seconds are done at 210 s (10 preparing, 100 for a, 100
// for half of b), leaving 290. At 420 s the pace is half, so 580 is left. At 2100 s the pace would
// be a tenth, but the cap of four gives 1160. Without a forecast, 1.5 of 4 tables in 30 s is 20 s
// a table, so 2.5 tables leave 50.
TEST(TimeLeftTest, FromTheForecastCorrectedByThePaceOrFromTheSpeedSoFar) {
    struct Case {
        const char* name;
        std::optional<engine::Forecast> forecast;
        std::vector<Feed> feeds;
        double at;
        std::optional<double> left;
    } cases[] = {
        {"no forecast: a quarter of the tables in 10 s",
         std::nullopt,
         {phase(0, RunPhase::Preparing), table(10, 1, 4, "b", 0, 2000)},
         10,
         30},
        {"no forecast: the current table's rows count",
         std::nullopt,
         {phase(0, RunPhase::Preparing), table(30, 1, 4, "b", 1000, 2000)},
         30,
         50},
        {"no forecast: too little done to tell",
         std::nullopt,
         {phase(0, RunPhase::Preparing), table(600, 1, 1000, "b", 0, 2000)},
         600,
         std::nullopt},
        {"no forecast: too early to tell",
         std::nullopt,
         {phase(0, RunPhase::Preparing), table(0.5, 2, 4, "c", 0, 10)},
         0.5,
         std::nullopt},
        {"no forecast: the tables are done",
         std::nullopt,
         {phase(0, RunPhase::Preparing), table(9, 3, 4, "c", 10, 10),
          phase(10, RunPhase::Repairing)},
         10,
         0},
        {"forecast before the run works", forecast(), {}, 0, std::nullopt},
        {"forecast while preparing", forecast(), {phase(0, RunPhase::Preparing)}, 5, 495},
        {"forecast on pace, half through b",
         forecast(),
         {phase(0, RunPhase::Preparing), table(10, 0, 3, "a", 0, 1000),
          table(110, 1, 3, "b", 0, 2000), table(210, 1, 3, "b", 1000, 2000)},
         210,
         290},
        {"run twice as slow as its forecast",
         forecast(),
         {phase(0, RunPhase::Preparing), table(20, 0, 3, "a", 0, 1000),
          table(220, 1, 3, "b", 0, 2000), table(420, 1, 3, "b", 1000, 2000)},
         420,
         580},
        {"a run far slower is corrected by at most four times",
         forecast(),
         {phase(0, RunPhase::Preparing), table(100, 0, 3, "a", 0, 1000),
          table(2100, 1, 3, "b", 1000, 2000)},
         2100,
         4 * 290},
        {"b missing from the forecast: its rows at the forecast's speed",
         forecast(false),
         {phase(0, RunPhase::Preparing), table(10, 0, 3, "a", 0, 1000),
          table(110, 1, 3, "b", 0, 2000), table(210, 1, 3, "b", 1000, 2000)},
         210,
         290},
        {"resumed at b: a was done by the earlier part",
         forecast(),
         {phase(0, RunPhase::Preparing), table(10, 1, 3, "b", 0, 2000),
          table(110, 1, 3, "b", 1000, 2000)},
         110,
         290},
        {"after the tables, on pace",
         forecast(),
         {phase(0, RunPhase::Preparing), table(10, 0, 3, "a", 0, 1000),
          table(410, 2, 3, "c", 1000, 1000), phase(410, RunPhase::Repairing),
          phase(430, RunPhase::Scripts)},
         450,
         50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::TimeLeft estimate(c.forecast);
        feedAll(estimate, c.feeds);
        const std::optional<double> left = estimate.secondsLeft(c.at);
        // Presence is asserted first so that the comparison never reads an empty optional; -1 is
        // printed when there is no estimate.
        ASSERT_EQ(left.has_value(), c.left.has_value()) << (left ? *left : -1);
        if (c.left) {
            EXPECT_NEAR(*left, *c.left, 1e-6);
        }
    }
}

// Several tables under way; the report is about the first of them.
Feed working(double at, int done, int total, std::vector<engine::TableUnderWay> tables) {
    // The reporting table's name and rows are taken from the first table under way, and the whole
    // list is passed along with them.
    RunProgress p{done,
                  total,
                  tables.front().table,
                  tables.front().rowsDone,
                  tables.front().rowsTotal,
                  std::move(tables)};
    return {at, std::nullopt, p};
}

// First case: 10 s preparing, 50 s of a and 50 s of b make 110 forecast seconds done in 60 s, so
// the 390 left are scaled by 60/110.
TEST(TimeLeftTest, SeveralTablesUnderWayAllCount) {
    struct Case {
        const char* name;
        std::optional<engine::Forecast> forecast;
        std::vector<Feed> feeds;
        double at;
        double left;
        std::optional<double> forecastOfRun;
    } cases[] = {
        // Done: 10 + 50 of a + 50 of b in 60 s; c still to come: 500 in all.
        {"every table's rows count, not only the reporting one's",
         forecast(),
         {phase(0, RunPhase::Preparing), working(60, 0, 3, {{"a", 500, 1000}, {"b", 500, 2000}})},
         60,
         390.0 * 60 / 110,
         500},
        // a (a serial table first) finished; done 10 + 100 + 100 of b + 50 of c in 110 s.
        {"a table no longer under way is finished",
         forecast(),
         {phase(0, RunPhase::Preparing), table(10, 0, 3, "a", 0, 1000),
          working(110, 1, 3, {{"c", 500, 1000}, {"b", 1000, 2000}})},
         110,
         240.0 * 110 / 260,
         500},
        // a was done by the earlier part: b and c are the whole run's tables.
        {"resumed: the tables done before are left out",
         forecast(),
         {phase(0, RunPhase::Preparing), working(100, 1, 3, {{"b", 1000, 2000}, {"c", 0, 1000}})},
         100,
         290.0 * 100 / 110,
         400},
        // (1 done + half of x) of 4 tables in 15 s; y, the reporting table, has none.
        {"no forecast: tables done and every table's rows",
         std::nullopt,
         {phase(0, RunPhase::Preparing), working(15, 1, 4, {{"y", 0, 10}, {"x", 500, 1000}})},
         15,
         25,
         std::nullopt},
        // 210 of 500 forecast seconds in 30 s: seven times the forecast's pace,
        // past the four times of one table at a time, within that of three.
        {"three tables at once keep up to three times the pace",
         forecast(),
         {phase(0, RunPhase::Preparing),
          working(30, 0, 3, {{"a", 500, 1000}, {"b", 1000, 2000}, {"c", 500, 1000}})},
         30,
         290.0 * 30 / 210,
         500},
        {"after the tables",
         forecast(),
         {phase(0, RunPhase::Preparing), working(100, 0, 3, {{"a", 0, 1000}, {"b", 0, 2000}}),
          working(200, 1, 3, {{"c", 1000, 1000}, {"b", 2000, 2000}}),
          phase(200, RunPhase::Repairing)},
         245,
         45.0 * 245 / 455,
         500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::TimeLeft estimate(c.forecast);
        feedAll(estimate, c.feeds);
        const std::optional<double> left = estimate.secondsLeft(c.at);
        ASSERT_TRUE(left.has_value());
        EXPECT_NEAR(*left, c.left, 1e-6);
        // The run's forecast is 500 for a whole run and 400 when resuming: a's 100 seconds are
        // left out.
        EXPECT_EQ(estimate.forecastOfRun(), c.forecastOfRun);
    }
}

TEST(TimeLeftTest, TheRunsForecastLeavesOutWhatAnEarlierPartDid) {
    engine::TimeLeft whole(forecast());
    whole.phase(RunPhase::Preparing, 0);
    // bx, new since the rehearsal, adds to the time left, not to the forecast's total.
    for (const char* t : {"a", "b", "bx", "c"}) whole.progress({0, 4, t, 0, 1000, {}}, 1);
    whole.phase(RunPhase::Finishing, 2);
    EXPECT_DOUBLE_EQ(*whole.forecastOfRun(), 500);

    engine::TimeLeft resumed(forecast());
    resumed.phase(RunPhase::Preparing, 0);
    // Two of three tables are already done and c is reporting, so the run's forecast is 10 + 100 +
    // 90 = 200.
    resumed.progress({2, 3, "c", 0, 1000, {}}, 1);
    EXPECT_DOUBLE_EQ(*resumed.forecastOfRun(), 200);
    // After restart, secondsLeft has no value, because the new run has not reported a phase.
    resumed.restart();
    EXPECT_FALSE(resumed.secondsLeft(5)) << "a new run has not begun working";

    EXPECT_FALSE(engine::TimeLeft().forecastOfRun());
    // 750 s is 12 min 30 s. 718.4 s shows as 11 min 58 s, with the fraction dropped.
    EXPECT_EQ(engine::forecastAgainstActual(750, 718.4),
              "预计用时 12 分 30 秒，实际用时 11 分 58 秒。");
    // 3725 s is 1 h, 2 min and 5 s, shown as "1:02:05" by clockText below.
    EXPECT_EQ(engine::durationText(3725), "1 小时 2 分 5 秒");
    EXPECT_EQ(engine::durationText(42), "42 秒");
    EXPECT_EQ(engine::clockText(3725), "1:02:05");
}

}  // namespace
