/*
 * Builds and fills the connection box for one side of the window. build creates captioned labels,
 * line edits, a database combo and buttons, all as children of one group box. layOut places them
 * in a grid, and show and read copy app::SideFields in and out. build must come first, since the
 * other methods use the widgets it creates, and Qt's parent ownership frees them with the box.
 */
#include "ConnectionGroup.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "DropDownComboBox.h"
#include "FormText.h"

namespace gui {

namespace {
QLabel* rightLabel(const char* caption, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLineEdit* edit(const char* initial, QWidget* parent) {
    return new QLineEdit(QString::fromUtf8(initial), parent);
}

std::string text(const QLineEdit* edit) { return edit->text().toStdString(); }
}  // namespace

ConnectionGroup ConnectionGroup::build(const char* title, Defaults defaults,
                                       std::initializer_list<const char*> buttonCaptions,
                                       QWidget* parent) {
    ConnectionGroup g;
    g.box = new QGroupBox(QString::fromUtf8(title), parent);
    g.lbServer = rightLabel("服务器", g.box);
    g.lbPort = rightLabel("端口", g.box);
    g.lbUser = rightLabel("用户", g.box);
    g.lbPW = rightLabel("密码", g.box);
    g.lbData = rightLabel("数据库", g.box);
    g.edtServer = edit(defaults.server, g.box);
    g.edtPort = edit(defaults.port, g.box);
    g.edtUser = edit(defaults.user, g.box);
    // The password field always starts empty; Defaults supplies only server, port and user.
    g.edtPW = edit("", g.box);
    g.edtData = new DropDownComboBox(g.box);
    for (const char* caption : buttonCaptions)
        g.buttons.push_back(new QPushButton(QString::fromUtf8(caption), g.box));
    return g;
}

// The buttons sit in one margin-free row widget. It goes in column 1, row 5, under the five label
// and field rows 0 to 4, and row 6 takes the extra height so the rows stay packed at the top.
void ConnectionGroup::layOut(std::initializer_list<QPushButton*> rowButtons, int rowHeight) const {
    auto* row = new QWidget(box);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button : rowButtons) rowLayout->addWidget(button);
    row->setMinimumHeight(rowHeight);

    auto* grid = new QGridLayout(box);
    QLabel* const labels[] = {lbServer, lbPort, lbUser, lbPW, lbData};
    QWidget* const fields[] = {edtServer, edtPort, edtUser, edtPW, edtData};
    for (int r = 0; r < 5; ++r) {
        grid->addWidget(labels[r], r, 0);
        grid->addWidget(fields[r], r, 1);
    }
    grid->addWidget(row, 5, 1);
    grid->setRowStretch(6, 1);
}

// show leaves the database combo alone, and leaves the password as it is unless withPassword is
// set.
void ConnectionGroup::show(const app::SideFields& fields, bool withPassword) const {
    edtServer->setText(q(fields.server));
    edtPort->setText(q(fields.port));
    edtUser->setText(q(fields.user));
    if (withPassword) edtPW->setText(q(fields.password));
}

// read takes all five fields, the password included, and the database from the combo's current
// text.
void ConnectionGroup::read(app::SideFields& fields) const {
    fields.server = text(edtServer);
    fields.port = text(edtPort);
    fields.user = text(edtUser);
    fields.password = text(edtPW);
    fields.database = edtData->currentText().toStdString();
}

}  // namespace gui
