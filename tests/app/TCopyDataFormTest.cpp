/*
 * Drives the copy-data window through FormFixture and checks what the operator sees and what Start
 * refuses. It covers default and config.ini field values, when the local-only buttons show, how
 * server edits empty the database lists, and the order in which Start checks the fields, the log
 * directory and Jobs. It also covers tab order, resizing, the close box during a pending login,
 * and the report button. Start runs against a loopback port with nothing listening, so each run
 * stops at the source connection check and config.ini can be compared byte for byte afterwards. A
 * SilentServer accepts a connection and holds back its answer until released, which keeps a login
 * pending as long as a test needs.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <chrono>

#include "FormFixture.h"
#include "app/RunReportFiles.h"
#include "app/gui/DropDownComboBox.h"
#include "app/gui/RunProgressView.h"
#include "app/gui/RunReportDialog.h"
#include "core/Cp936.h"
#include "support/SilentServer.h"

namespace {

using apptest::FormFixture;

// Returns std::string so EXPECT_EQ can compare the field directly with UTF-8 literals.
std::string text(const QLineEdit* e) { return e->text().toStdString(); }
// Uses isHidden rather than isVisible: most tests never show the form, and isVisible is false for
// every child of an unshown window, whatever its own state.
bool shown(const QWidget* w) { return !w->isHidden(); }

// With no config.ini, every field, caption and button state comes from the form's own defaults,
// and no message box appears.
TEST(TCopyDataFormTest, WithoutConfigTheFieldsShowTheDefaults) {
    FormFixture f;
    gui::TCopyDataForm& w = *f.form;
    EXPECT_EQ(w.windowTitle().toStdString(),
              "QuoxelMSSQL版财务直升PGSQL版Orbit系列产品数据导入工具V10.11");
    EXPECT_EQ(text(w.edtServerSource), "127.0.0.1");
    EXPECT_EQ(text(w.edtPortSource), "1433");
    EXPECT_EQ(text(w.edtUserSource), "sa");
    EXPECT_EQ(text(w.edtPWSource), "");
    EXPECT_EQ(text(w.edtServerTarget), "127.0.0.1");
    EXPECT_EQ(text(w.edtPortTarget), "5432");
    EXPECT_EQ(text(w.edtUserTarget), "postgres");
    EXPECT_EQ(text(w.edtPWTarget), "");
    EXPECT_EQ(w.edtDataSource->count(), 0);
    EXPECT_EQ(w.edtDataSource->currentText(), "");
    EXPECT_EQ(w.btOK->text().toStdString(), "开 始");
    EXPECT_EQ(w.Button1->text().toStdString(), "退出");
    EXPECT_EQ(w.btnRefSourceDBList->text().toStdString(), "获取源数据库列表     ");
    EXPECT_EQ(w.btnRefTargetDBList->text().toStdString(), "获取目标数据库列表      ");
    // The two list-refresh buttons and the backup button start hidden, while restore shows because
    // the default source server counts as local.
    EXPECT_FALSE(shown(w.btnRefSourceDBList));
    EXPECT_FALSE(shown(w.btnRefTargetDBList));
    EXPECT_FALSE(shown(w.btnBackUpTarget));
    EXPECT_TRUE(shown(w.btnReStoreSource)) << "127.0.0.1 is local";
    EXPECT_EQ(w.edtPWSource->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(w.Memo->isReadOnly());
    // The default size is checked here without showing the window; TheWindowGrowsAndTheLogWithIt
    // relies on the same size after show().
    EXPECT_EQ(w.size(), QSize(657, 687));
    EXPECT_TRUE(f.messages.shown.empty());
}

// Only the exact value Dev=T loads the saved passwords: lowercase t and a missing Dev key both
// leave the password fields empty.
TEST(TCopyDataFormTest, PasswordsLoadOnlyInDevMode) {
    struct Case {
        const char* dev;
        bool filled;
    } cases[] = {{"Dev=T\r\n", true}, {"Dev=t\r\n", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dev);
        std::string ini = std::string("[QX]\r\n") + c.dev +
                          "[SOURCECONFIG]\r\nSQLIP=10.0.0.5\r\nSQLPW=s3cret\r\n"
                          "[TARGETCONFIG]\r\nSQLPort=6543\r\nSQLPW=pg秘密\r\n";
        // The ini is converted to code page 936 first, so the Chinese target password must survive
        // that encoding to match in dev mode.
        FormFixture f(core::toCp936(ini));
        EXPECT_EQ(text(f.form->edtServerSource), "10.0.0.5");
        EXPECT_EQ(text(f.form->edtPortTarget), "6543");
        EXPECT_EQ(text(f.form->edtPWSource), c.filled ? "s3cret" : "");
        EXPECT_EQ(text(f.form->edtPWTarget), c.filled ? "pg秘密" : "");
        // devMode() follows the same rule as the password fields, so the flag and the filled
        // fields agree in each case.
        EXPECT_EQ(f.form->connections().devMode(), c.filled);
        // Server and port are read from the file in all three cases; only the passwords depend on
        // Dev.
        EXPECT_FALSE(shown(f.form->btnReStoreSource)) << "10.0.0.5 is not this machine";
    }
}

TEST(TCopyDataFormTest, RestoreAndImportShowOnlyForALocalSourceServer) {
    FormFixture f({}, "192.168.7.9");
    gui::TCopyDataForm& w = *f.form;
    struct Case {
        const char* server;
        bool local;
    } cases[] = {{"  LOCALHOST  ", true},   {"127.0.0.2", false}, {" 192.168.7.9", true},
                 {"localhost\\SQL", false}, {"127.0.0.1", true},  {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        w.edtServerSource->setText(c.server);
        EXPECT_EQ(shown(w.btnReStoreSource), c.local);
        EXPECT_EQ(shown(w.btnImportSource), c.local);
        // The target server never decides it.
        w.edtServerTarget->setText(c.local ? "10.1.1.1" : "127.0.0.1");
        EXPECT_EQ(shown(w.btnReStoreSource), c.local);
    }
}

// Editing a server empties that side's drop-down items, but the edit text stays as the operator's
// choice; a port edit empties nothing.
TEST(TCopyDataFormTest, AServerChangeEmptiesOnlyThatListAndKeepsTheText) {
    FormFixture f;
    gui::TCopyDataForm& w = *f.form;
    w.edtDataSource->addItems({"qx001", "qxdemo"});
    w.edtDataTarget->addItems({"qxnew01", "qxnew02"});
    w.edtDataTarget->setCurrentIndex(1);
    w.edtPortTarget->setText("5433");
    EXPECT_EQ(w.edtDataTarget->count(), 2) << "a port change keeps the list";
    w.edtServerTarget->setText("10.0.0.9");
    EXPECT_EQ(w.edtDataTarget->count(), 0);
    // The current text stays on qxnew02, the item selected before the list was emptied.
    EXPECT_EQ(w.edtDataTarget->currentText(), "qxnew02");
    EXPECT_EQ(w.edtDataSource->count(), 2);
    w.edtServerSource->setText("10.0.0.8");
    EXPECT_EQ(w.edtDataSource->count(), 0);
    EXPECT_EQ(w.edtDataSource->currentText(), "qx001");
}

// Start checks the five source fields and then the five target fields, and only the first empty
// one is reported, in a single Ok warning box.
TEST(TCopyDataFormTest, StartRefusesTheFirstEmptyField) {
    const std::vector<std::string> source{"127.0.0.1", "1433", "sa", "pw", "qx001"};
    const std::vector<std::string> target{"127.0.0.1", "5432", "postgres", "pw", "qxnew01"};
    const char* const messages[] = {
        "数据源服务器未设置！", "数据源端口未设置！",   "数据源用户未设置！", "数据源密码未设置！",
        "数据源数据库未设置！", "目标源服务器未设置！", "目标源端口未设置！", "目标源用户未设置！",
        "目标源密码未设置！",   "目标源数据库未设置！"};
    FormFixture f;
    // Each pass blanks exactly one field, so pass i must produce messages[i]; the fixture is
    // reused and messages are cleared before each click.
    for (int blank = 0; blank < 10; ++blank) {
        SCOPED_TRACE(messages[blank]);
        auto s = source;
        auto t = target;
        // Blanks only count as empty.
        (blank < 5 ? s[blank] : t[blank - 5]) = " \t ";
        f.fill(s, t);
        f.messages.shown.clear();
        ASSERT_TRUE(f.clickAndWait(f.form->btOK));
        ASSERT_EQ(f.messages.texts(), std::vector<std::string>{messages[blank]});
        EXPECT_EQ(f.messages.shown[0].caption, "提示");
        EXPECT_EQ(f.messages.shown[0].icon, core::MessageIcon::Warning);
        EXPECT_EQ(f.messages.shown[0].buttons, core::MessageButtons::Ok);
        // A refused Start must leave no run active, or the next pass would click into a running
        // import.
        EXPECT_FALSE(f.form->runActive());
    }
    // With every field empty, still only the first message appears, not one box per field.
    f.fill({"", "", "", "", ""}, {"", "", "", "", ""});
    f.messages.shown.clear();
    ASSERT_TRUE(f.clickAndWait(f.form->btOK));
    EXPECT_EQ(f.messages.texts(), std::vector<std::string>{"数据源服务器未设置！"});
}

// A port on which nothing listens: the address is taken and released again.
std::string closedPort() {
    // The address is zero-initialised, so sin_port is 0 and bind lets the kernel pick a free port,
    // which getsockname then reads back.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    // Closing releases the port, so a connect to it is refused at once rather than waiting for a
    // timeout.
    close(fd);
    return std::to_string(ntohs(address.sin_port));
}

// Credentials reach config.ini only after a successful connection, so a failed Start must leave
// the file exactly as it was.
TEST(TCopyDataFormTest, AFailedConnectionShowsItsMessageAndSavesNothing) {
    const std::string before = "[SOURCECONFIG]\r\nSQLIP=127.0.0.1\r\nSQLPort=1433\r\n";
    FormFixture f(before);
    std::string port = closedPort();
    // Source and target use the same closed port, but the source is checked first, so only the
    // source message appears.
    f.fill({"127.0.0.1", port, "sa", "pw", "qx001"}, {"127.0.0.1", port, "postgres", "pw", "qx"});
    ASSERT_TRUE(f.clickAndWait(f.form->btOK));
    EXPECT_EQ(f.messages.texts(), std::vector<std::string>{"源数据库链接失败，请检查相关设置！"});
    EXPECT_EQ(f.dir.read("config.ini"), before);

    f.messages.shown.clear();
    // The trailing space changes the text, which empties the target list without changing the
    // address that is connected to.
    f.form->edtServerTarget->setText("127.0.0.1 ");  // empties the target list
    // Opening the empty target drop-down makes the form connect to the target, which fails with
    // the target's own message and, again, writes no config.
    ASSERT_TRUE(f.dropDown(f.form->edtDataTarget));
    EXPECT_EQ(f.messages.texts(),
              std::vector<std::string>{"目标源数据库链接失败，请检查相关设置！"});
    EXPECT_EQ(f.dir.read("config.ini"), before);
}

// A plain file named log stops the log directory from being made, and Start must refuse before any
// connection.
TEST(TCopyDataFormTest, StartRefusesALogDirectoryThatCannotBeWritten) {
    FormFixture f;
    f.dir.write("log", "a file where the log directory should be");
    std::string port = closedPort();
    f.fill({"127.0.0.1", port, "sa", "pw", "qx001"}, {"127.0.0.1", port, "postgres", "pw", "qx"});
    ASSERT_TRUE(f.clickAndWait(f.form->btOK));
    ASSERT_EQ(f.messages.texts().size(), 1u);
    EXPECT_EQ(f.messages.texts()[0],
              "运行日志无法写入，导入没有开始！\r\n" + f.dir.file("log") + ": Not a directory");
    EXPECT_FALSE(f.form->runActive());
    // config.ini was never created, so reading it throws; that shows the log check comes before
    // the connection step that would save settings.
    EXPECT_THROW(f.dir.read("config.ini"), std::exception) << "no server was even asked";
}

// config.ini's Jobs is read at each Start: a bad one refuses the run before any
// server is asked, and the operator's correction counts at the next Start.
TEST(TCopyDataFormTest, StartReadsTheJobsOfConfigIniEachTime) {
    // Jobs=0 is below the accepted range of 1 to 16, and the message names the file and the key.
    FormFixture f("[QX]\r\nJobs=0\r\n");
    std::string port = closedPort();
    f.fill({"127.0.0.1", port, "sa", "pw", "qx001"}, {"127.0.0.1", port, "postgres", "pw", "qx"});
    ASSERT_TRUE(f.clickAndWait(f.form->btOK));
    EXPECT_EQ(f.messages.texts(),
              std::vector<std::string>{f.dir.file("config.ini") +
                                       ": [QX] Jobs=0 不是 1 到 16 之间的整数。"});
    EXPECT_FALSE(f.form->runActive());

    // The file is rewritten between two clicks, so the second Start must read Jobs afresh and go
    // on to fail at the source connection.
    f.dir.write("config.ini", "[QX]\r\nJobs=2\r\n");
    f.messages.shown.clear();
    ASSERT_TRUE(f.clickAndWait(f.form->btOK));
    EXPECT_EQ(f.messages.texts(), std::vector<std::string>{"源数据库链接失败，请检查相关设置！"})
        << "past the jobs, on to the servers";
}

// The default size is the form's; made larger, the log takes the room.
TEST(TCopyDataFormTest, TheWindowGrowsAndTheLogWithIt) {
    FormFixture f;
    gui::TCopyDataForm& w = *f.form;
    w.show();
    ASSERT_EQ(w.size(), QSize(657, 687));
    // Layout runs in the event loop, so sizes are read only after pending events are processed.
    QApplication::processEvents();
    const QSize log = w.Memo->size();
    // The window grows by 243 pixels in width and 313 in height, and the log must take more than
    // 200 and 250 of them.
    w.resize(900, 1000);
    QApplication::processEvents();
    EXPECT_EQ(w.size(), QSize(900, 1000));
    EXPECT_GT(w.Memo->height(), log.height() + 250);
    EXPECT_GT(w.Memo->width(), log.width() + 200);
}

// Tab goes through the source group, then the target group, then Start and 预检.
TEST(TCopyDataFormTest, TabGoesThroughEachGroupInItsOrder) {
    FormFixture f;
    gui::TCopyDataForm& w = *f.form;
    const std::vector<std::pair<QWidget*, const char*>> named = {
        {w.edtServerSource, "edtServerSource"},
        {w.edtPortSource, "edtPortSource"},
        {w.edtUserSource, "edtUserSource"},
        {w.edtPWSource, "edtPWSource"},
        {w.edtDataSource, "edtDataSource"},
        {w.btnRefSourceDBList, "btnRefSourceDBList"},
        {w.btnReStoreSource, "btnReStoreSource"},
        {w.btnImportSource, "btnImportSource"},
        {w.edtServerTarget, "edtServerTarget"},
        {w.edtPortTarget, "edtPortTarget"},
        {w.edtUserTarget, "edtUserTarget"},
        {w.edtPWTarget, "edtPWTarget"},
        {w.edtDataTarget, "edtDataTarget"},
        {w.btnRefTargetDBList, "btnRefTargetDBList"},
        {w.btnBackUpTarget, "btnBackUpTarget"},
        {w.btOK, "btOK"},
        {w.btnCheck, "btnCheck"}};
    std::vector<std::string> expected, chain;
    for (const auto& [widget, name] : named) expected.push_back(name);
    // Walks the focus chain once around from the window back to itself; widgets not in the list
    // are skipped, so only their relative order is compared.
    for (QWidget* x = w.nextInFocusChain(); x != &w; x = x->nextInFocusChain()) {
        for (const auto& [widget, name] : named) {
            if (widget == x) chain.push_back(name);
        }
    }
    EXPECT_EQ(chain, expected);
}

// Start against a server that never answers: the window answers meanwhile, its
// close box says under the bar what it waits for, and it closes once the
// login has ended.
TEST(TCopyDataFormTest, TheCloseBoxDuringTheChecksSaysItWaits) {
    // The SilentServer lives for the whole test, so the source login stays pending until release()
    // is called.
    support::SilentServer silent;
    FormFixture f;
    gui::TCopyDataForm& w = *f.form;
    w.show();
    f.fill({"127.0.0.1", silent.port(), "sa", "pw", "qx001"},
           {"127.0.0.1", "5432", "postgres", "pw", "qxnew01"});
    // click() rather than clickAndWait, so the test can act while the connection check is still
    // running.
    w.btOK->click();
    // Waiting for one accepted connection makes sure the login has reached the server before the
    // close is tried.
    ASSERT_TRUE(silent.waitForAccepted(1, std::chrono::seconds(10)));
    ASSERT_TRUE(w.backgroundBusy());
    QCloseEvent close;
    // The close event is sent directly, so its accepted flag shows whether the window refused to
    // close while busy.
    QCoreApplication::sendEvent(&w, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_EQ(w.runProgress->statusLabel()->text().toStdString(),
              "正在等待服务器应答，应答后关闭窗口…");
    EXPECT_TRUE(w.isVisible());
    // The spy is made before release(), so a finish that comes at once is still recorded.
    QSignalSpy done(&w, &gui::TCopyDataForm::backgroundFinished);
    silent.release();
    ASSERT_TRUE(done.wait(60000));
    // The close asked for earlier takes effect by itself once the background work ends, with no
    // second close event.
    EXPECT_FALSE(w.isVisible()) << "closed once the login had answered";
    EXPECT_EQ(f.messages.texts(), std::vector<std::string>{"源数据库链接失败，请检查相关设置！"});
}

// The restore and import dialogs open at once: the source server is first
// reached by their action, on their worker.
TEST(TCopyDataFormTest, SourceDialogsOpenWithoutWaitingForTheServer) {
    // The fields point the source at the silent server, so any connection made by opening a dialog
    // would show up in accepted().
    support::SilentServer silent;
    FormFixture f;
    gui::TCopyDataForm& w = *f.form;
    w.show();
    f.fill({"127.0.0.1", silent.port(), "sa", "pw", ""},
           {"127.0.0.1", "5432", "postgres", "pw", ""});
    for (QPushButton* button : {w.btnReStoreSource, w.btnImportSource}) {
        SCOPED_TRACE(button->text().toStdString());
        QString opened;
        // click() returns only after the modal dialog closes. This zero-delay timer fires inside
        // the dialog's event loop, records its title and closes it, so the test does not block.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            opened = dialog->windowTitle();
            dialog->close();
        });
        QElapsedTimer took;
        took.start();
        button->click();
        EXPECT_FALSE(opened.isEmpty());
        // The 10-second bound would be exceeded if opening the dialog waited on the silent server.
        EXPECT_LT(took.elapsed(), 10000);
        // No connection may reach the server just from opening the dialog.
        EXPECT_EQ(silent.accepted(), 0);
        EXPECT_FALSE(w.backgroundBusy());
    }
}

// A report saved beside the log opens from the window for the pair in the fields.
TEST(TCopyDataFormTest, TheReportOfThePairOpensFromItsFiles) {
    FormFixture f;
    gui::TCopyDataForm& w = *f.form;
    w.show();
    // The window is shown but the button is still hidden, because no report exists yet for the
    // fields' pair.
    EXPECT_FALSE(w.btnShowReport->isVisible()) << "the default layout has no such button";
    engine::RunReport report;
    engine::TableResult employ;
    employ.table = "l_employ";
    employ.status = engine::TableStatus::Copied;
    employ.sourceRows = 30;
    employ.targetRows = 31;
    employ.keptRows = 1;
    report.tables.push_back(employ);
    // The report is saved into the program directory for the pair qxa and qxb, with one copied
    // table whose target count differs from the source.
    app::saveRunReport(f.dir.path(), "qxa", "qxb", 0, report);

    w.edtDataSource->setEditText("qxa");
    // A report exists for qxa and qxb only, so the pair qxa and qxc keeps the button hidden.
    w.edtDataTarget->setEditText("qxc");
    EXPECT_FALSE(w.btnShowReport->isVisible());
    // The button follows the edit text of both drop-downs, without any list item being chosen.
    w.edtDataTarget->setEditText("qxb");
    ASSERT_TRUE(w.btnShowReport->isVisible());
    w.btnShowReport->click();
    ASSERT_NE(w.reportDialog(), nullptr);
    EXPECT_TRUE(w.reportDialog()->isVisible());
    ASSERT_EQ(w.reportDialog()->table()->rowCount(), 1);
    // Column 3 holds the target row count, 31 here, not the 30 source rows.
    EXPECT_EQ(w.reportDialog()->table()->item(0, 3)->text(), "31");
    w.reportDialog()->close();
}

TEST(TCopyDataFormTest, AMissingSkipListStopsTheWindow) {
    fixtures::ProgramDirectory dir;
    support::ScriptedMessageBox messages{support::ScriptedMessageBox::Unscripted::No};
    apptest::CancellingChooser chooser;
    // The skip-list file is named but never written, so building the form must fail rather than
    // open a window.
    gui::FormServices services{messages, chooser, {}, dir.path(), dir.file("loadtable.txt"), {}};
    EXPECT_THROW(gui::TCopyDataForm form(services), std::runtime_error);
}

}  // namespace
