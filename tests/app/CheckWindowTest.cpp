// 预检 in the window against the suite's servers: a rehearsal on a worker, its
// findings in the report view, its forecast under the bar, and a stop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "FormFixture.h"
#include "ServerFixture.h"
#include "app/gui/RunProgressView.h"
#include "app/gui/RunReportDialog.h"
#include "fixtures/PgRows.h"

namespace {

std::vector<std::string> asVector(const app::SideFields& f) {
    return {f.server, f.port, f.user, f.password, f.database};
}

bool has(const QString& text, const char* part) { return text.contains(QString::fromUtf8(part)); }

// A source served by the test server, a target, and the window filled for both.
class CheckWindow : public ::testing::Test {
protected:
    CheckWindow() : source("qxwchksrc", 40), target("qxwchktgt") {
        f.fill(asVector(apptest::sourceFields(server, source.name())),
               asVector(apptest::targetFields(target.name())));
    }

    // Scratch copies of this test's target still on the server.
    std::string scratchCopies(const std::string& activity = "true") const {
        return fixtures::queryValue(
            support::pgConnInfo("postgres"),
            "select count(*) from pg_database d where d.datname like 'lir2orbit\\_check\\_%' "
            "and shobj_description(d.oid, 'pg_database') like '%" +
                target.name() + "%' and (" + activity + ")");
    }

    support::TdsTestServer server;
    fixtures::SourceAccountSet source;
    fixtures::TargetAccountSet target;
    // A config.ini the check must leave as it is.
    apptest::FormFixture f{"[QX]\r\nSourceTimeout=600\r\n"};
};

// A value too long for the target's column: listed in the report view with its
// table, kind, column, key and value, while the window stayed live and nothing
// changed on either side; the run after it uses its forecast.
TEST_F(CheckWindow, ListsRefusedRowsInTheReportViewWhileTheWindowStaysLive) {
    gui::TCopyDataForm& w = *f.form;
    source.exec(
        "alter table l_trader alter column phone type varchar(80);"
        "update l_trader set phone = repeat('9', 31) || 'x' where traderid = "
        "(select min(traderid) from l_trader);");
    const std::string sourceBefore = fixtures::dumpPublicTables(source.connInfo());
    const std::string targetBefore = fixtures::dumpPublicTables(target.connInfo());
    const std::string configBefore = f.dir.read("config.ini");

    // Input reaches the window while the rehearsal runs on its worker.
    const QString port = w.edtPortSource->text();
    bool answeredDuringCheck = false;
    QTimer typing;
    QObject::connect(&typing, &QTimer::timeout, &w, [&] {
        if (!w.runActive() || answeredDuringCheck) return;
        QTest::keyClicks(w.edtPortSource, "7");
        answeredDuringCheck = w.edtPortSource->text().endsWith('7');
    });
    typing.start(200);
    QSignalSpy finished(&w, &gui::TCopyDataForm::checkFinished);
    w.btnCheck->click();
    ASSERT_TRUE(w.runActive());
    EXPECT_FALSE(w.btOK->isEnabled());
    EXPECT_FALSE(w.btnCheck->isEnabled());
    EXPECT_FALSE(w.edtDataTarget->isEnabled());
    ASSERT_TRUE(finished.wait(240000));
    typing.stop();
    EXPECT_TRUE(answeredDuringCheck);
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(w.btOK->isEnabled());
    EXPECT_TRUE(w.btnCheck->isEnabled());

    ASSERT_NE(w.lastCheck(), nullptr);
    EXPECT_EQ(w.lastCheck()->outcome, app::CheckOutcome::WouldFail) << w.lastCheck()->error;
    EXPECT_EQ(fixtures::dumpPublicTables(source.connInfo()), sourceBefore);
    EXPECT_EQ(fixtures::dumpPublicTables(target.connInfo()), targetBefore);
    EXPECT_EQ(f.dir.read("config.ini"), configBefore);
    EXPECT_EQ(scratchCopies(), "0");
    EXPECT_TRUE(w.Memo->toPlainText().contains(QString::fromUtf8("预检完成。")));

    // The forecast stays under the bar.
    EXPECT_TRUE(has(w.runProgress->statusLabel()->text(), "预计导入用时"))
        << w.runProgress->statusLabel()->text().toStdString();

    ASSERT_NE(w.reportDialog(), nullptr);
    gui::RunReportDialog& report = *w.reportDialog();
    EXPECT_EQ(report.windowTitle(), QString::fromUtf8("预检结果"));
    EXPECT_TRUE(has(report.summaryLabel()->text(), "预检未通过"));
    QTableWidget* table = report.table();
    ASSERT_GT(table->rowCount(), 1);
    auto cell = [table](int r, int c) { return table->item(r, c)->text().toStdString(); };
    // Problems first: the refused value with its key.
    EXPECT_EQ(cell(0, 0), "l_trader");
    EXPECT_EQ(cell(0, 1), "问题");
    EXPECT_EQ(cell(0, 2), "超出字段长度");
    EXPECT_EQ(cell(0, 3), "phone");
    EXPECT_EQ(cell(0, 4), "1");
    EXPECT_NE(cell(0, 5).find("traderid="), std::string::npos) << cell(0, 5);
    EXPECT_NE(cell(0, 5).find("9999x"), std::string::npos) << cell(0, 5);
    EXPECT_EQ(table->item(0, 0)->background().color(), gui::RunReportDialog::kWarningColor);
    // The forecast last: the whole run, then each table.
    int whole = -1;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (cell(r, 1) == "预计用时" && cell(r, 0) == "全部") whole = r;
    }
    ASSERT_GE(whole, 1);
    EXPECT_EQ(cell(table->rowCount() - 1, 1), "预计用时");
    EXPECT_NE(cell(whole, 5).find("行/秒"), std::string::npos) << cell(whole, 5);

    report.copy();
    EXPECT_EQ(report.copiedLabel()->text(),
              QString::fromUtf8("已复制 %1 行").arg(table->rowCount()));
    EXPECT_TRUE(QApplication::clipboard()->text().contains("9999x"));

    // Closed, it opens again from the main window.
    const int rows = table->rowCount();
    report.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(w.reportDialog(), nullptr);
    ASSERT_FALSE(w.btnShowReport->isHidden());
    w.btnShowReport->click();
    ASSERT_NE(w.reportDialog(), nullptr);
    EXPECT_EQ(w.reportDialog()->windowTitle(), QString::fromUtf8("预检结果"));
    EXPECT_EQ(w.reportDialog()->table()->rowCount(), rows);

    // The run after it tells its time from that forecast, and both totals at its end.
    w.edtPortSource->setText(port);
    source.exec("update l_trader set phone = '1' where phone like '%x'");
    f.messages.answers = {core::MessageAnswer::Yes};
    QSignalSpy ran(&w, &gui::TCopyDataForm::runFinished);
    ASSERT_TRUE(f.clickAndWait(w.btOK));
    ASSERT_TRUE(ran.wait(240000));
    EXPECT_TRUE(ran.at(0).at(0).toBool()) << w.Memo->toPlainText().toStdString();
    EXPECT_TRUE(has(w.Memo->toPlainText(), "实际用时")) << w.Memo->toPlainText().toStdString();
    EXPECT_EQ(w.reportDialog()->windowTitle(), QString::fromUtf8("核对报告"));
}

// The close box during a rehearsal asks, says at once that it stops, and the
// rehearsal ends interrupted with its scratch copy gone.
TEST_F(CheckWindow, TheCloseBoxStopsTheCheckAndItsCopyGoes) {
    gui::TCopyDataForm& w = *f.form;
    w.show();
    f.dir.write("sql/updatebegin.sql", "select pg_sleep(600);");
    const std::string targetBefore = fixtures::dumpPublicTables(target.connInfo());
    f.messages.answers = {core::MessageAnswer::Yes};

    QSignalSpy finished(&w, &gui::TCopyDataForm::checkFinished);
    w.btnCheck->click();
    const std::string sleeping =
        "exists (select 1 from pg_stat_activity a where a.datname = d.datname and "
        "a.state = 'active' and a.query like 'select pg_sleep%')";
    for (int i = 0; i < 1800 && w.runActive() && scratchCopies(sleeping) == "0"; ++i)
        QTest::qWait(100);
    ASSERT_EQ(scratchCopies(sleeping), "1") << w.Memo->toPlainText().toStdString();

    QCloseEvent close;
    QCoreApplication::sendEvent(&w, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_EQ(f.messages.texts().back(), "正在预检，是否中止？");
    EXPECT_EQ(w.runProgress->statusLabel()->text(), QString::fromUtf8("正在停止…"));

    ASSERT_TRUE(finished.wait(240000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    ASSERT_NE(w.lastCheck(), nullptr);
    EXPECT_EQ(w.lastCheck()->outcome, app::CheckOutcome::Interrupted) << w.lastCheck()->error;
    EXPECT_FALSE(w.isVisible()) << "the window closes once the check has ended";
    EXPECT_EQ(scratchCopies(), "0");
    EXPECT_EQ(fixtures::dumpPublicTables(target.connInfo()), targetBefore);
    EXPECT_EQ(w.runProgress->bar()->format().toStdString().rfind("预检已中止", 0), 0u)
        << w.runProgress->bar()->format().toStdString();
}

}  // namespace
