/*
 * Checks that the Qt-provided parts of the window speak Chinese. QtMessageBox shows standard
 * buttons with Chinese labels and maps the pressed one to a MessageAnswer. With the translation
 * from installQtTranslation, the log's standard context menu holds no English words, and
 * QFileSystemModel gives Chinese entry kinds and dates. Each test that installs the translator
 * removes and deletes it at the end, so later tests run without it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <memory>

#include "app/gui/QtMessageBox.h"
#include "app/gui/QtTranslation.h"

namespace {

// Presses the button labelled `label` of the message box once one is open.
void pressWhenShown(const QString& label, QStringList& seen) {
    // The box's show() blocks in its own modal loop, so a timer firing every 10 ms inside that
    // loop looks for the box; it stops and deletes itself at the first visible one.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, label, &seen] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            poll->stop();
            poll->deleteLater();
            QAbstractButton* press = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                // Every label is recorded, not only the pressed one, so the test can compare the
                // whole set of buttons.
                seen << b->text();
                if (b->text() == label) press = b;
            }
            if (press) {
                press->click();
            } else {
                // If no button carries the label, the box is rejected so the test cannot hang on
                // it.
                box->reject();
            }
            return;
        }
    });
    poll->start(10);
}

// Each case names the buttons requested, the labels expected and the label to press, and the
// answer must match the pressed button.
TEST(QtMessageBoxTest, StandardButtonsAreChineseAndAnswerAsPressed) {
    struct Case {
        const char* name;
        core::MessageButtons buttons;
        QStringList labels;
        const char* press;
        core::MessageAnswer answer;
    } cases[] = {
        {"ok", core::MessageButtons::Ok, {"确定"}, "确定", core::MessageAnswer::Ok},
        {"yes", core::MessageButtons::YesNo, {"否", "是"}, "是", core::MessageAnswer::Yes},
        {"no", core::MessageButtons::YesNo, {"否", "是"}, "否", core::MessageAnswer::No},
        {"cancel",
         core::MessageButtons::OkCancel,
         {"取消", "确定"},
         "取消",
         core::MessageAnswer::Cancel},
    };
    gui::QtMessageBox boxes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList seen;
        // The poll is armed before show() is called, because show() does not return until a button
        // is pressed.
        pressWhenShown(QString::fromUtf8(c.press), seen);
        core::MessageAnswer answer =
            boxes.show("提示", "正在导入数据，是否中止？", core::MessageIcon::Question, c.buttons);
        // Both lists are sorted, so the order in which the box lays out its buttons does not
        // matter.
        seen.sort();
        QStringList expected;
        for (const QString& l : c.labels) expected << l;
        expected.sort();
        EXPECT_EQ(seen.join(",").toStdString(), expected.join(",").toStdString());
        EXPECT_EQ(answer, c.answer);
    }
}

// The log's context menu is Qt's own; with Qt's translation it has no English word.
TEST(QtTranslationTest, TheLogsContextMenuSpeaksChinese) {
    // A null result means the Qt translation file was not found, and the assertion message says
    // which file to install.
    QTranslator* translator = gui::installQtTranslation(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr) << "qtbase_zh_CN.qm (qt6-translations-l10n) is missing";
    QPlainTextEdit memo;
    memo.setReadOnly(true);
    memo.setPlainText("数据导入完成。");
    std::unique_ptr<QMenu> menu(memo.createStandardContextMenu());
    // Strips mnemonic markers: a bracketed "(&X)" accelerator as well as a lone ampersand.
    const QRegularExpression mnemonic("\\(&.\\)|&");
    // Two or more Latin letters count as an English word, so a single leftover letter is allowed.
    const QRegularExpression englishWord("[A-Za-z]{2,}");
    int texts = 0;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        // The part after a tab is the shortcut, such as Ctrl+C, and is cut off so it is not taken
        // for an untranslated word.
        QString text = action->text().remove(mnemonic).section('\t', 0, 0);
        ++texts;
        EXPECT_FALSE(englishWord.match(text).hasMatch()) << text.toStdString();
    }
    // At least one text must have been checked, so a menu without actions cannot pass.
    EXPECT_GT(texts, 0);
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

// The file chooser's list: kinds of entries and their dates in Chinese.
TEST(WindowLanguageTest, TheFileChooserSpeaksChineseWithChineseDates) {
    // A missing translation is not asserted here; cleanup below runs only when a translator was
    // installed.
    QTranslator* translator = gui::installQtTranslation(*QCoreApplication::instance());
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    QFile file(dir.filePath("x.qxz"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QFileSystemModel model;
    // The model loads directories asynchronously, so the spy is set up before setRootPath and the
    // test waits for the load signal.
    QSignalSpy loaded(&model, &QFileSystemModel::directoryLoaded);
    QModelIndex root = model.setRootPath(dir.path());
    ASSERT_TRUE(loaded.wait(10000));
    // Finds the entry's row by its path and reads the given column under the root; column 2 is the
    // kind and column 3 the modification date.
    auto cell = [&](const QString& name, int column) {
        QModelIndex entry = model.index(dir.filePath(name));
        return model.data(model.index(entry.row(), column, root)).toString();
    };
    EXPECT_EQ(cell("sub", 2).toStdString(), "文件夹");
    const QDateTime modified = QFileInfo(dir.filePath("x.qxz")).lastModified();
    // The expected date is the file's own modification time, formatted with the Chinese (China)
    // locale's short format.
    EXPECT_EQ(cell("x.qxz", 3).toStdString(), QLocale(QLocale::Chinese, QLocale::China)
                                                  .toString(modified, QLocale::ShortFormat)
                                                  .toStdString());
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString().toStdString(), "修改日期");
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

}  // namespace
