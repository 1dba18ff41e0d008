/*
 * Builds the import dialog. The operator chooses a data file, gets an account code proposed from
 * its name, and presses the import button to attach the file as a new source database. The checks
 * and the confirmation run on the dialog's thread. The attach itself goes through act, which runs
 * it on the worker while the three controls are disabled and the import handler is detached. Each
 * AttachFlow is built fresh from the borrowed connection and query, the dialog's thread-crossing
 * boxes and its wait.
 */
#include "TImportForm.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "DataFileNames.h"
#include "FileChooser.h"
#include "core/MessageBox.h"
#include "core/TextRules.h"

namespace source {

TImportForm::TImportForm(SourceAccess access, core::MessageBox& messages, FileChooser& chooser,
                         QWidget* parent)
    : SourceDialog(std::move(access), messages, chooser, parent) {
    setObjectName("ImportForm");
    setWindowTitle(qs("引入源账套"));
    setFixedSize(574, 132);

    Label1 = new QLabel(qs("选择引入文件："), this);
    Label3 = new QLabel(qs("恢复账套代号："), this);
    edtSelectFile = new QLineEdit(this);
    edtSelectFile->setObjectName("edtSelectFile");
    // The path field is read-only and disabled, so it changes only through the chooser.
    edtSelectFile->setReadOnly(true);
    edtSelectFile->setEnabled(false);
    btnSelectFile = new QPushButton("...", this);
    btnSelectFile->setObjectName("btnSelectFile");
    edtAccCode = new QLineEdit(this);
    edtAccCode->setObjectName("edtAccCode");
    btnImport = new QPushButton(qs("账套引入"), this);
    btnImport->setObjectName("btnImport");
    // With autoDefault off, pressing Enter in the code field presses neither button.
    btnImport->setAutoDefault(false);
    btnSelectFile->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(edtSelectFile, 0, 1);
    grid->addWidget(btnSelectFile, 0, 2);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(edtAccCode, 1, 1);
    grid->addWidget(btnImport, 2, 1, 1, 2, Qt::AlignRight);

    connect(btnSelectFile, &QPushButton::clicked, this, [this] { btnSelectFileClick(); });
    // The connection is kept so that act can detach it and reconnect it through attachImport.
    importHandler_ = attachImport();
}

QMetaObject::Connection TImportForm::attachImport() {
    return connect(btnImport, &QPushButton::clicked, this, [this] { btnImportClick(); });
}

void TImportForm::btnSelectFileClick() {
    std::string path = chooser_.openFile(Label1->text().toStdString(),
                                         "MS SQLSERVER帐套文件 (*.MDF);;所有文件 (*)", "MDF");
    // A cancelled choice clears both fields, so an earlier path never stays paired with a code
    // proposed for another file.
    if (path.empty()) {
        edtSelectFile->clear();
        edtAccCode->clear();
        return;
    }
    edtSelectFile->setText(QString::fromStdString(path));
    // For example, /d/QXLirToOrbit_ABC.MDF proposes ABC.
    edtAccCode->setText(QString::fromStdString(ProposedAccountCode(path)));
}

AttachFlow TImportForm::flow() {
    // boxes() routes the flow's messages to the dialog's thread, whichever thread calls.
    return AttachFlow(access_.conSource, access_.qrySourceTmp, boxes(), flowWait());
}

void TImportForm::btnImportClick() {
    AttachRequest request{edtSelectFile->text().toStdString(), edtAccCode->text().toStdString()};
    // The check runs on the dialog's thread, where boxes() shows its message directly.
    if (auto refusal = flow().check(request)) {
        if (refusal->focus == SourceFlowField::AccountCode) edtAccCode->setFocus();
        return;
    }
    // The trimmed code is kept even when the operator then declines.
    AccountCode = core::trimBlanks(request.code);
    if (!confirm("确定继续引入？")) return;
    // The request is captured by value, so the worker never reads the line edits.
    act(
        {btnSelectFile, edtAccCode, btnImport}, importHandler_, [this] { return attachImport(); },
        [this, request] { return flow().attach(request); });
}

}  // namespace source
