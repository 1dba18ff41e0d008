// The copy check proves a table or fails it with its reason; it never passes a
// table it could not compare.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/TargetQuery.h"
#include "engine/CopyVerifier.h"
#include "engine/RunError.h"
#include "support/TargetOnly.h"

namespace {

// A value sent in a spelling with no exact binary form (an integer as text) is
// compared from the rows replayed; without them the table fails as the run's own
// error, not as something the server said.
TEST(CopyVerifierTest, SentRowsHashedAgainFromTheReplayOrTheTableFails) {
    enginetest::TargetOnly t("engine_copy_verifier");
    t.conTarget.execute(
        "create table verified (id integer primary key); "
        "insert into verified values (7);");
    db::TargetQuery sent(t.conTarget);
    sent.setText("select '7'::text as id");
    sent.open();
    const std::vector<db::Column> columns{{"id", db::ColumnType::Integer, 23}};
    const engine::CopyVerifier::Replay replay =
        [&](const std::function<void(const db::RowReader&)>& row) {
            sent.first();
            row(sent);
        };

    for (bool withReplay : {true, false}) {
        SCOPED_TRACE(withReplay ? "replayed" : "no replay");
        engine::CopyVerifier verifier("verified", columns, {true}, {"id"});
        sent.first();
        verifier.addSentRow(sent);
        if (withReplay) {
            const engine::CopyVerifier::Outcome outcome = verifier.verify(t.conTarget, replay);
            EXPECT_EQ(outcome.storedRows, 1);
            EXPECT_TRUE(outcome.changed.empty());
            continue;
        }
        try {
            verifier.verify(t.conTarget, nullptr);
            ADD_FAILURE() << "a table that could not be compared passed";
        } catch (const engine::RunError& e) {
            EXPECT_STREQ(e.what(), "the rows sent to table verified cannot be read again");
        }
    }
}

}  // namespace
