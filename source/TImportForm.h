#pragma once

#include <string>

#include "AttachFlow.h"
#include "SourceDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace source {

// "引入源账套": the attach of AttachFlow behind fields, a confirmation and the busy
// state; the attach itself runs off the window's thread (SourceDialog). Closes
// with Accepted and the name in databaseName() on success; a failed import
// leaves every field as it was. Borrows the source connection and query, the
// message box and the chooser for its lifetime. The pause after a successful
// attach (2 s) is the dialog's wait (setWait). Main thread only; shown modally
// by the main window.
class TImportForm : public SourceDialog {
    Q_OBJECT
public:
    TImportForm(SourceAccess access, core::MessageBox& messages, FileChooser& chooser,
                QWidget* parent = nullptr);

private:
    void btnSelectFileClick();
    void btnImportClick();
    AttachFlow flow();
    QMetaObject::Connection attachImport();

    QLabel* Label1;
    QLabel* Label3;
    QLineEdit* edtSelectFile;
    QPushButton* btnSelectFile;
    QLineEdit* edtAccCode;
    QPushButton* btnImport;

    QMetaObject::Connection importHandler_;
    std::string AccountCode;
};

}  // namespace source
