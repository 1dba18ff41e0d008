// The connection groups' handlers: the server fields, the database lists and
// the buttons under them (restore, import, backup).
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "DropDownComboBox.h"
#include "FormText.h"
#include "TCopyDataForm.h"
#include "app/LocalHost.h"
#include "app/TargetBackup.h"
#include "core/TextRules.h"
#include "source/SourceAccess.h"
#include "source/TImportForm.h"
#include "source/TReStoreForm.h"

namespace gui {

void TCopyDataForm::UpdateLocalSourceButtons() {
    bool local = app::isLocalSourceServer(edtServerSource->text().toStdString(), LocalHostIP);
    btnReStoreSource->setVisible(local);
    btnImportSource->setVisible(local);
}

namespace {
// Empties the list but keeps the text that stands in the field.
void clearEntries(QComboBox* box) {
    QString kept = box->currentText();
    box->clear();
    box->setEditText(kept);
}
}  // namespace

void TCopyDataForm::edtServerSourceChange() {
    clearEntries(edtDataSource);
    UpdateLocalSourceButtons();
}

void TCopyDataForm::edtServerTargetChange() {
    clearEntries(edtDataTarget);
    UpdateLocalSourceButtons();
}

void TCopyDataForm::edtDataSourceDropDown() {
    if (edtDataSource->count() > 0) return;
    edtDataSource->deferPopup();
    listDatabases(Side::Source, true);
}

void TCopyDataForm::edtDataTargetDropDown() {
    if (edtDataTarget->count() > 0) return;
    edtDataTarget->deferPopup();
    listDatabases(Side::Target, true);
}

void TCopyDataForm::btnRefSourceDBListClick() { listDatabases(Side::Source, false); }

void TCopyDataForm::btnRefTargetDBListClick() { listDatabases(Side::Target, false); }

void TCopyDataForm::listDatabases(Side side, bool showWhenFilled) {
    if (runActive() || backgroundBusy()) return;
    syncFields();
    DropDownComboBox* box = side == Side::Source ? edtDataSource : edtDataTarget;
    // The operator's choice stays when the server still has it.
    QString chosen = box->currentText();
    auto names = std::make_shared<std::vector<std::string>>();
    auto listed = std::make_shared<bool>(false);
    // Names listed before a failing statement stay, as the entries would. Adding
    // to an empty list selects its first entry; the text stays until decided below.
    auto fill = [box, names, chosen] {
        addEntries(box, *names);
        box->setEditText(chosen);
    };
    // The target is never preselected as the database that bears the source's
    // name: replacing it should be the operator's own choice.
    const QString sourceName =
        side == Side::Target ? q(core::trimBlanks(connections_.source().database)) : QString();
    inBackground(
        [this, side, names, listed] {
            auto add = [names](const std::string& name) { names->push_back(name); };
            *listed = side == Side::Source ? connections_.listSourceDatabases(add)
                                           : connections_.listTargetDatabases(add);
        },
        [box, names, listed, chosen, fill, showWhenFilled, sourceName] {
            fill();
            if (!*listed || box->count() == 0) return;
            int keep = chosen.isEmpty()
                           ? -1
                           : box->findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive);
            for (int i = 0; keep < 0 && i < box->count(); ++i) {
                if (sourceName.isEmpty() ||
                    box->itemText(i).compare(sourceName, Qt::CaseInsensitive) != 0)
                    keep = i;
            }
            box->setCurrentIndex(keep);
            box->setEditText(keep >= 0 ? box->itemText(keep) : chosen);
            if (showWhenFilled) box->showPopup();
        },
        fill);
}

void TCopyDataForm::addEntries(QComboBox* box, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (box->findText(q(name), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            box->addItem(q(name));
    }
}

void TCopyDataForm::addNewSourceDatabase(const std::string& name) {
    // The server's names join the entries already there, each once; the new
    // account set is then the field's text, also when the list failed.
    auto names = std::make_shared<std::vector<std::string>>();
    auto show = [this, names, name] {
        addEntries(edtDataSource, *names);
        edtDataSource->setEditText(q(name));
    };
    inBackground(
        [this, names] {
            connections_.appendSourceDatabaseNames(
                [names](const std::string& entry) { names->push_back(entry); });
        },
        show, show);
}

// Both source dialogs work on the source server's master database, which each
// action opens on the dialog's worker (this window's task, which outlives the
// dialog); a dialog that ends with OK has made a new account set, which becomes
// the source field's text.
template <typename SourceDialog>
void TCopyDataForm::runSourceDialog() {
    if (runActive() || backgroundBusy()) return;
    syncFields();
    source::SourceAccess access{connections_.conSource, connections_.qrySourceTmp,
                                [this] { return connections_.openSourceMaster(); }, &task_};
    SourceDialog form(access, services_.messages, services_.chooser, this);
    const bool accepted = form.exec() == QDialog::Accepted;
    if (task_.isRunning()) {
        // Closed while its connect was under way: the connection is in use until
        // the login has answered.
        abandonedWork_ = true;
        setBackgroundActive(true);
        return;
    }
    if (accepted) addNewSourceDatabase(form.databaseName());
}

void TCopyDataForm::btnReStoreSourceClick() { runSourceDialog<source::TReStoreForm>(); }

void TCopyDataForm::btnImportSourceClick() { runSourceDialog<source::TImportForm>(); }

void TCopyDataForm::btnBackUpTargetClick() {
    if (runActive() || backgroundBusy()) return;
    syncFields();
    QWidget::setCursor(Qt::WaitCursor);
    struct RestoreCursor {
        QWidget* w;
        ~RestoreCursor() { w->unsetCursor(); }
    } restore{this};
    app::TargetBackup backup(connections_);
    auto directory = backup.btnBackUpTargetClick();
    if (directory && services_.openDirectory) services_.openDirectory(*directory);
}

}  // namespace gui
