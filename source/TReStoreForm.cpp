/*
 * Builds the restore dialog's fields and buttons and wires each button to its handler. Choosing an
 * archive asks a fresh RestoreFlow for the archive's details, which fill the account code, and
 * clears the choice when the flow turns the archive down. Pressing restore has the flow check the
 * request built from the fields and moves the focus to the field it names if it refuses. Otherwise
 * it asks for confirmation and hands the restore to SourceDialog::act, together with the restore
 * button's current connection and a way to make a new one.
 */
#include "TReStoreForm.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>

#include "FileChooser.h"
#include "UncaughtError.h"
#include "core/MessageBox.h"
#include "core/TextRules.h"

namespace source {

TReStoreForm::TReStoreForm(SourceAccess access, core::MessageBox& messages, FileChooser& chooser,
                           QWidget* parent)
    : SourceDialog(std::move(access), messages, chooser, parent) {
    setObjectName("ReStoreForm");
    setWindowTitle(qs("恢复源账套"));
    setFixedSize(574, 176);

    Label1 = new QLabel(qs("选择备份文件："), this);
    Label2 = new QLabel(qs("数据恢复目录："), this);
    Label3 = new QLabel(qs("恢复账套代号："), this);
    edtSelectFile = new QLineEdit(this);
    edtSelectFile->setObjectName("edtSelectFile");
    edtDBDir = new QLineEdit(this);
    edtDBDir->setObjectName("edtDBDir");
    // Both path fields are read-only and disabled, so they are filled only through their "..."
    // buttons; that is also why focus() sends the directory field's focus to its button.
    for (QLineEdit* chosen : {edtSelectFile, edtDBDir}) {
        chosen->setReadOnly(true);
        chosen->setEnabled(false);
    }
    btnSeleteFile = new QPushButton("...", this);
    btnSeleteFile->setObjectName("btnSeleteFile");
    btnDataDir = new QPushButton("...", this);
    btnDataDir->setObjectName("btnDataDir");
    edtAccCode = new QLineEdit(this);
    edtAccCode->setObjectName("edtAccCode");
    btnRestore = new QPushButton(qs("账套恢复"), this);
    btnRestore->setObjectName("btnRestore");
    // With autoDefault off, none of the three buttons becomes the dialog's default when it has the
    // focus, so Enter in the account-code field clicks nothing.
    for (QPushButton* button : {btnSeleteFile, btnDataDir, btnRestore})
        button->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(edtSelectFile, 0, 1);
    grid->addWidget(btnSeleteFile, 0, 2);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(edtDBDir, 1, 1);
    grid->addWidget(btnDataDir, 1, 2);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(edtAccCode, 2, 1);
    // The restore button spans columns 1 and 2 of row 3, right-aligned under the "..." buttons.
    grid->addWidget(btnRestore, 3, 1, 1, 2, Qt::AlignRight);

    connect(btnSeleteFile, &QPushButton::clicked, this, [this] { btnSeleteFileClick(); });
    connect(btnDataDir, &QPushButton::clicked, this, [this] { btnDataDirClick(); });
    // The connection is kept so that DoRestore can pass it to act along with a way to make a new
    // one.
    restoreHandler_ = attachRestore();
}

// Returns the connection rather than storing it, so the constructor and act's reconnect lambda can
// each decide where it goes.
QMetaObject::Connection TReStoreForm::attachRestore() {
    return connect(btnRestore, &QPushButton::clicked, this, [this] { btnRestoreClick(); });
}

// Only the directory and account-code fields are handled; any other field leaves the focus where
// it is.
void TReStoreForm::focus(SourceFlowField field) {
    // The directory field is disabled and cannot take the focus; its chooser
    // button is where the operator fills it.
    if (field == SourceFlowField::DataDirectory) btnDataDir->setFocus();
    if (field == SourceFlowField::AccountCode) edtAccCode->setFocus();
}

// The archive comes from ArchivePath, which holds a path only after the flow accepted it, not from
// the field's text; the directory and code are taken from the fields untrimmed.
RestoreRequest TReStoreForm::request() const {
    return {ArchivePath, edtDBDir->text().toStdString(), edtAccCode->text().toStdString()};
}

// A new flow is made on each call over the borrowed source connection and query, the dialog's
// message boxes and its wait, so it holds nothing from one action to the next.
RestoreFlow TReStoreForm::flow() {
    return RestoreFlow(access_.conSource, access_.qrySourceTmp, boxes(), flowWait());
}

void TReStoreForm::btnSeleteFileClick() {
    // The chooser's caption is Label1's text and its filter shows only .BAK files; an empty path
    // means the operator cancelled, and everything stays as it was.
    std::string path =
        chooser_.openFile(Label1->text().toStdString(), "QXZip files (*.BAK)", "BAK");
    if (path.empty()) return;
    edtSelectFile->setText(QString::fromStdString(path));
    // The path is stored before select runs, and only a nullopt answer clears it again below.
    ArchivePath = path;
    std::optional<TBackupFileInfo> info;
    try {
        info = flow().select(path);
    } catch (const std::exception& error) {
        // The file could not even be opened.
        showUncaughtError(messages_, error);
        return;
    }
    // A non-empty answer keeps the archive's details and shows its account code, which the
    // operator may still edit before restoring.
    if (info) {
        BackupFileInfo = *info;
        AccountCode = info->AccountCode;
        edtAccCode->setText(QString::fromStdString(info->AccountCode));
        return;
    }
    // The flow turned the archive down: the path, the field and the account code are all emptied,
    // so a later restore press finds no archive.
    ArchivePath.clear();
    edtSelectFile->clear();
    edtAccCode->clear();
}

void TReStoreForm::btnDataDirClick() {
    // An empty answer means the chooser was cancelled, and the earlier directory stays.
    std::string directory = chooser_.chooseDirectory(Label2->text().toStdString(), "");
    if (!directory.empty()) edtDBDir->setText(QString::fromStdString(directory));
}

void TReStoreForm::btnRestoreClick() {
    // The chosen path stands in the field; the flow checks the field's text.
    RestoreRequest checked = request();
    checked.archive = edtSelectFile->text().toStdString();
    // A refusal changes nothing but the focus; the fields keep what the operator typed.
    if (auto refusal = flow().check(checked)) {
        focus(refusal->focus);
        return;
    }
    // The stored code is trimmed, but the request passed to DoRestore is built again from the
    // fields.
    AccountCode = core::trimBlanks(edtAccCode->text().toStdString());
    // Declining the confirmation returns with every field unchanged.
    if (!confirm("确定继续恢复？")) return;
    DoRestore(request());
}

void TReStoreForm::DoRestore(const RestoreRequest& request) {
    // act is given the widgets to disable, the current handler, a lambda that reconnects the
    // button, and the work. The request is captured by value, so the work lambda holds its own
    // copy after this call returns.
    act(
        {btnSeleteFile, btnDataDir, edtAccCode, btnRestore}, restoreHandler_,
        [this] { return attachRestore(); }, [this, request] { return flow().restore(request); });
}

}  // namespace source
