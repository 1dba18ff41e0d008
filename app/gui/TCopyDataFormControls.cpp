// The main window's controls and their layout.
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "DropDownComboBox.h"
#include "RunProgressView.h"
#include "TCopyDataForm.h"

namespace gui {

// Builds both connection groups, copies their widgets into the form's member pointers and hides
// the buttons not shown at start, then lays everything out; the layout steps use those members, so
// the unpacking must come first.
void TCopyDataForm::createControls() {
    // The default size is the form's; the operator may make it larger for the log.
    resize(657, 687);

    // The button texts are given in the order that the indices 0, 1 and 2 below read them back, so
    // reordering either list means changing those indices.
    sourceGroup_ = ConnectionGroup::build("源账套数据库", {"127.0.0.1", "1433", "sa"},
                                          {"获取源数据库列表     ", "恢复", "引入"}, this);
    targetGroup_ = ConnectionGroup::build("目标账套数据库", {"127.0.0.1", "5432", "postgres"},
                                          {"获取目标数据库列表      ", "备份"}, this);
    // std::tie is positional: each member takes the element at the same place in what controls()
    // returns, so these names must follow that order.
    std::tie(GroupBox1, lbServerSource, lbPortSource, lbUserSource, lbPWSource, lbDataSource,
             edtServerSource, edtPortSource, edtUserSource, edtPWSource, edtDataSource) =
        sourceGroup_.controls();
    std::tie(GroupBox2, lbServerTarget, lbPortTarget, lbUserTarget, lbPWTarget, lbDataTarget,
             edtServerTarget, edtPortTarget, edtUserTarget, edtPWTarget, edtDataTarget) =
        targetGroup_.controls();
    btnRefSourceDBList = sourceGroup_.buttons[0];
    btnReStoreSource = sourceGroup_.buttons[1];
    btnImportSource = sourceGroup_.buttons[2];
    btnRefTargetDBList = targetGroup_.buttons[0];
    btnBackUpTarget = targetGroup_.buttons[1];
    // The database lists still fill when their drop-down opens empty, through
    // edtDataSourceDropDown and edtDataTargetDropDown.
    btnRefSourceDBList->hide();
    btnRefTargetDBList->hide();
    btnBackUpTarget->hide();

    // Keeps both group boxes the same height whether the source buttons show or not.
    const int buttonRowHeight = btnReStoreSource->sizeHint().height();
    sourceGroup_.layOut({btnReStoreSource, btnImportSource, btnRefSourceDBList}, buttonRowHeight);
    targetGroup_.layOut({btnBackUpTarget, btnRefTargetDBList}, buttonRowHeight);

    // One QFont serves both start buttons; each setFont keeps its own copy, so changing startFont
    // afterwards changes neither button.
    btOK = new QPushButton(QString::fromUtf8("开 始"), this);
    QFont startFont(QString::fromUtf8("宋体"));
    startFont.setPixelSize(19);
    btOK->setFont(startFont);
    btOK->setMinimumHeight(36);
    btnCheck = new QPushButton(QString::fromUtf8("预 检"), this);
    btnCheck->setFont(startFont);
    btnCheck->setMinimumHeight(36);
    btnCheck->setToolTip(
        QString::fromUtf8("在目标账套的临时副本上演练整个导入：列出会被拒绝的行、会失败的脚本，"
                          "并预计导入用时。源账套和目标账套都不会改变。"));

    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    // The scroll bar always shows, so the text width stays the same when the log first outgrows
    // the view.
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    runProgress = new RunProgressView(this);
    btnShowReport = new QPushButton(QString::fromUtf8("查看报告"), this);
    btnShowReport->hide();
    Button1 = new QPushButton(QString::fromUtf8("退出"), this);

    // Stretch factors decide which widgets take the extra space: Memo takes extra height,
    // runProgress the bottom row's width and btOK the start row's width, while the rest keep their
    // size hints.
    auto* groups = new QHBoxLayout;
    groups->addWidget(GroupBox1);
    groups->addWidget(GroupBox2);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(runProgress, 1);
    bottom->addWidget(btnShowReport, 0, Qt::AlignTop);
    bottom->addWidget(Button1, 0, Qt::AlignTop);
    auto* main = new QVBoxLayout(this);
    main->addLayout(groups);
    auto* start = new QHBoxLayout;
    start->addWidget(btOK, 1);
    start->addWidget(btnCheck);
    main->addLayout(start);
    main->addWidget(Memo, 1);
    main->addLayout(bottom);
}

}  // namespace gui
