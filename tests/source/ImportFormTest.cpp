/*
 * Drives a shown TImportForm through its buttons and fields. The ImportForm fixture builds the
 * form over the fixture's source access, scripted message box and file chooser, and replaces its
 * pause with a recorder of the requested milliseconds. The tests cover proposing a code from a
 * chosen file, refusals raised before the server is asked anything, returning focus to a refused
 * code, and paintedWait handling events. The last test has the login run on a BackgroundTask
 * against a server that never answers, to check that the dialog stays responsive and that closing
 * it cancels.
 */
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <filesystem>

#include "DialogFixture.h"
#include "db/ConnectionStrings.h"
#include "source/BackgroundTask.h"
#include "source/TImportForm.h"
#include "support/SilentServer.h"

namespace {

using core::MessageAnswer;
using core::MessageIcon;
using sourcetest::DialogFixture;

class ImportForm : public DialogFixture {
protected:
    ImportForm() : form(access(), messages, chooser) {
        // The pause only records its length, so no test sleeps, and an empty waits shows that no
        // pause was asked for.
        form.setWait([this](int ms) { waits.push_back(ms); });
        form.show();
    }

    void choose(const std::string& file) {
        // The chooser hands out queued files in order; an empty string stands for a cancelled
        // choice.
        chooser.files.push_back(file);
        click(form, "btnSelectFile");
    }

    source::TImportForm form;
};

TEST_F(ImportForm, ChoosingProposesTheCodeAndCancellingEmptiesBoth) {
    EXPECT_EQ(form.windowTitle().toStdString(), "引入源账套");
    choose(path("QX001_Alpha.MDF"));
    EXPECT_EQ(text(form, "edtSelectFile"), path("QX001_Alpha.MDF"));
    EXPECT_EQ(text(form, "edtAccCode"), "Alpha");
    EXPECT_EQ(chooser.lastSuffix, "MDF");
    EXPECT_NE(chooser.lastFilter.find("*.MDF"), std::string::npos);

    // The proposal is always a code the dialog accepts.
    choose(path("X_Data.MDF"));
    EXPECT_EQ(text(form, "edtAccCode"), "XData");

    // Cancelling clears both the file and the proposed code and shows no message.
    choose("");
    EXPECT_EQ(text(form, "edtSelectFile"), "");
    EXPECT_EQ(text(form, "edtAccCode"), "");
    EXPECT_TRUE(messages.shown.empty());
}

// Refusals that come before the server is asked anything: each shows its box
// and leaves the dialog open with its fields as they were.
TEST_F(ImportForm, RefusalsLeaveTheDialogAsItWas) {
    writeFile(path("Here.MDF"), "data");
    struct Case {
        const char* name;
        std::string file;  // "" = none chosen
        const char* code;
        std::vector<MessageAnswer> answers;
        std::vector<std::string> expected;
        MessageIcon lastIcon;
    } cases[] = {
        {"invalid code",
         path("Here.MDF"),
         "a.b",
         {},
         {"账套代号不允许含'.'号！请使用数字、字母、汉字！"},
         MessageIcon::Warning},
        {"no file", "", "ABC", {}, {"请选择引入文件！"}, MessageIcon::Warning},
        {"declined",
         path("Here.MDF"),
         "ABC",
         {MessageAnswer::No},
         {"确定继续引入？"},
         MessageIcon::Information},
        {"missing file",
         path("Gone.MDF"),
         "ABC",
         {MessageAnswer::Yes},
         {"确定继续引入？", "数据文件不存在"},
         MessageIcon::Information},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same form and message box serve every case, so the shown messages and scripted
        // answers are reset each time.
        messages.shown.clear();
        messages.answers.assign(c.answers.begin(), c.answers.end());
        choose(c.file);
        // The code is set after choosing because choosing overwrites the code field with the
        // proposal.
        if (c.code) child<QLineEdit>(form, "edtAccCode")->setText(QString::fromUtf8(c.code));
        std::string code = text(form, "edtAccCode");

        // None of these cases starts the background action, so click returns without waiting.
        click(form, "btnImport");

        // In the missing-file case the confirmation comes before the existence check, so that
        // refusal appears only after a Yes.
        EXPECT_EQ(messages.texts(), c.expected);
        ASSERT_FALSE(messages.shown.empty());
        EXPECT_EQ(messages.shown.back().caption, "提示");
        EXPECT_EQ(messages.shown.back().icon, c.lastIcon);
        EXPECT_TRUE(form.isVisible());
        // A refusal neither closes the dialog nor accepts it, so its result stays Rejected.
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_EQ(text(form, "edtSelectFile"), c.file);
        EXPECT_EQ(text(form, "edtAccCode"), code);
        EXPECT_TRUE(waits.empty());
    }
}

TEST_F(ImportForm, InvalidCodePutsTheFocusBackIntoIt) {
    child<QLineEdit>(form, "edtAccCode")->setText("A B");
    // Focus is moved to the button first, so the check below shows that the refusal itself moved
    // it back.
    child<QPushButton>(form, "btnImport")->setFocus();
    click(form, "btnImport");
    EXPECT_EQ(form.focusWidget(), child<QLineEdit>(form, "edtAccCode"));
}

}  // namespace

namespace {

// The dialogs' own pause: the window goes on handling its events meanwhile.
TEST(PaintedWait, EventsAreHandledWhileWaiting) {
    bool handled = false;
    // The timer can fire only if paintedWait processes events; 95 instead of 100 leaves room for
    // timer rounding.
    QTimer::singleShot(10, [&] { handled = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    source::paintedWait(100);
    EXPECT_TRUE(handled);
    EXPECT_GE(elapsed.elapsed(), 95);
}

}  // namespace

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Counted only while the filter is installed.
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets every event, paints included, still reach the widget.
        return false;
    }
};

// A source server that never answers freezes nothing: the press returns while
// the login waits on the dialog's worker, the window goes on painting and
// running its timers, and closing the dialog cancels at once, before the flow
// has touched anything.
TEST_F(DialogFixture, AServerThatNeverAnswersFreezesNothingAndClosingCancels) {
    support::SilentServer silent;
    source::BackgroundTask worker;
    // This login runs on the worker, opens con against the silent server and turns a failed
    // connection into false.
    source::SourceAccess slow{
        con, qry,
        [&] {
            try {
                con.open(db::SqlServerConnectionString("127.0.0.1", silent.port(), "sa", "pw",
                                                       "master", "SQLOLEDB.1"));
                return true;
            } catch (const std::exception&) {
                return false;
            }
        },
        &worker};
    const std::string file = path("X_Data.MDF");
    writeFile(file, "data");
    // The old log file beside the data file still exists at the end only if the flow never reached
    // it.
    writeFile(path("X_Data.LDF"), "old log");
    QSignalSpy workerDone(&worker, &source::BackgroundTask::finished);
    {
        source::TImportForm form(slow, messages, chooser);
        form.show();
        chooser.files.push_back(file);
        click(form, "btnSelectFile");
        // Clears whatever the file choice showed, so the final check sees only what the import
        // press showed.
        messages.shown.clear();
        // Clicked directly rather than through click(), which would block until the action
        // finished.
        child<QPushButton>(form, "btnImport")->click();

        // One accepted connection shows that the login has reached the server and is now waiting
        // there.
        ASSERT_TRUE(silent.waitForAccepted(1, std::chrono::seconds(10)));
        EXPECT_TRUE(form.acting());
        EXPECT_FALSE(child<QPushButton>(form, "btnImport")->isEnabled());
        EXPECT_FALSE(child<QPushButton>(form, "btnSelectFile")->isEnabled());
        EXPECT_FALSE(child<QLineEdit>(form, "edtAccCode")->isEnabled());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

        QTimer tick;
        QSignalSpy ticks(&tick, &QTimer::timeout);
        tick.start(10);
        EXPECT_TRUE(ticks.wait(5000)) << "the window's timers run while the login waits";
        PaintCounter counter;
        form.installEventFilter(&counter);
        form.update();
        QElapsedTimer waited;
        waited.start();
        while (counter.paints == 0 && waited.elapsed() < 5000) ticks.wait(20);
        EXPECT_GT(counter.paints, 0) << "the dialog repaints while the login waits";
        form.removeEventFilter(&counter);
        EXPECT_EQ(silent.held(), 1) << "the login is still unanswered";

        // Rejected while the login is still in progress; the checks below expect the wait cursor
        // and the disabled controls to be restored at once.
        form.reject();
        EXPECT_FALSE(form.isVisible()) << "closing cancels at once";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(child<QPushButton>(form, "btnImport")->isEnabled());
    }
    // The worker outlives the form, which was destroyed at the closing brace.
    EXPECT_TRUE(worker.isRunning()) << "the dialog went without waiting for the login";
    silent.release();
    // Releasing the held login lets the worker finish; its finished signal is awaited for up to 60
    // seconds.
    ASSERT_TRUE(workerDone.wait(60000));
    EXPECT_TRUE(std::filesystem::exists(path("X_Data.LDF"))) << "the flow never ran";
    // Only the confirmation was shown: once cancelled, the flow showed nothing more.
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"确定继续引入？"});
}

}  // namespace
