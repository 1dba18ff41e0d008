#pragma once

#include <string>

#include "RestoreFlow.h"
#include "SourceDialog.h"
#include "TBackupFileInfo.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace source {

// "恢复源账套": the restore of RestoreFlow behind fields, a confirmation and the
// busy state; the restore itself runs off the window's thread (SourceDialog).
// Closes with Accepted and the name in databaseName() on success; a failed
// restore leaves every field as it was. Borrows the source connection and query,
// the message box (also used by the archive component for its own notices) and
// the chooser for its lifetime. The pause before each restore attempt (5 s) is
// the dialog's wait (setWait). Main thread only; shown modally.
class TReStoreForm : public SourceDialog {
    Q_OBJECT
public:
    TReStoreForm(SourceAccess access, core::MessageBox& messages, FileChooser& chooser,
                 QWidget* parent = nullptr);

private:
    void btnSeleteFileClick();
    void btnDataDirClick();
    void btnRestoreClick();
    void DoRestore(const RestoreRequest& request);
    void focus(SourceFlowField field);
    RestoreRequest request() const;
    RestoreFlow flow();
    QMetaObject::Connection attachRestore();

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* edtSelectFile;
    QLineEdit* edtDBDir;
    QPushButton* btnSeleteFile;
    QPushButton* btnDataDir;
    QLineEdit* edtAccCode;
    QPushButton* btnRestore;

    QMetaObject::Connection restoreHandler_;
    std::string ArchivePath;
    std::string AccountCode;
    TBackupFileInfo BackupFileInfo;
};

}  // namespace source
