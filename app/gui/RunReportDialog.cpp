/*
 * Builds the report dialog from either a run's report or a rehearsal's result. Each constructor
 * turns its source into rows of cells, each cell either text or a count that sorts as a number,
 * plus a highlight flag, and hands them with a summary and headers to build(). build() lays out
 * the summary, a read-only sortable table and the buttons. copy() and the Ctrl+C action both go
 * through selectedText(), which reads the table in its current sorted order, so the clipboard
 * follows what the operator sees.
 */
#include "RunReportDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/CheckReportRows.h"
#include "app/RunReportText.h"

namespace gui {

// Background set on every cell of a highlighted row, in both kinds of report.
const QColor RunReportDialog::kWarningColor(255, 228, 160);

namespace {

// Counts sort as numbers; a count never taken (shown empty) sorts first.
class CountItem : public QTableWidgetItem {
public:
    // A negative count gets empty text, but the value is kept in count_ so sorting still orders by
    // number; a -1 therefore sorts before 0.
    explicit CountItem(int64_t count)
        : QTableWidgetItem(count < 0 ? QString() : QString::number(count)), count_(count) {
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // Sorting calls this. Between two counts it compares the stored integers, so 9 sorts before 10
    // where text order would put "10" first. Against any other item type it falls back to the base
    // text comparison.
    bool operator<(const QTableWidgetItem& other) const override {
        if (auto* o = dynamic_cast<const CountItem*>(&other)) return count_ < o->count_;
        return QTableWidgetItem::operator<(other);
    }

private:
    int64_t count_;
};

// fromStdString reads the bytes as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

RunReportDialog::RunReportDialog(const engine::RunReport& report, const QString& savedAs,
                                 QWidget* parent, const QString& outcome)
    : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("核对报告"));
    std::vector<app::ReportRow> rows = app::reportRows(report);
    // What needs a look comes first; otherwise the run's order.
    std::stable_partition(rows.begin(), rows.end(),
                          [](const app::ReportRow& row) { return row.warning; });

    QString summary = q(app::reportSummary(rows));
    // When an outcome is given it leads the summary, joined by a Chinese full stop: an outcome X
    // gives "X。" followed by the summary.
    if (!outcome.isEmpty()) summary = outcome + QString::fromUtf8("。") + summary;
    std::vector<Row> shown;
    for (const app::ReportRow& row : rows) {
        // Five cells in the order of the headers below. Both row counts go in as counts, so they
        // sort numerically and a count never taken shows empty.
        shown.push_back({{{q(row.table), {}},
                          {q(row.status), {}},
                          {{}, row.sourceRows},
                          {{}, row.targetRows},
                          {q(row.notes), {}}},
                         row.warning});
    }
    build(summary, savedAs,
          {QString::fromUtf8("表名"), QString::fromUtf8("状态"), QString::fromUtf8("源行数"),
           QString::fromUtf8("目标行数"), QString::fromUtf8("说明")},
          shown);
}

RunReportDialog::RunReportDialog(const app::CheckResult& check, const QString& savedAs,
                                 QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("预检结果"));
    std::vector<Row> shown;
    for (const app::CheckRow& row : app::checkRows(check)) {
        // Six cells matching the six headers, of which only the rows column is a count. Only
        // Problem rows are highlighted, and no partition is done here, so rows keep checkRows'
        // order.
        shown.push_back({{{q(row.table), {}},
                          {QString::fromUtf8(app::checkCategoryText(row.category)), {}},
                          {q(row.kind), {}},
                          {q(row.column), {}},
                          {{}, row.rows},
                          {q(row.notes), {}}},
                         row.category == app::CheckRow::Category::Problem});
    }
    // build() first sizes the dialog to 900x540, so the larger size below must be set after it to
    // take effect.
    build(q(app::checkSummary(check)), savedAs,
          {QString::fromUtf8("表名"), QString::fromUtf8("类别"), QString::fromUtf8("种类"),
           QString::fromUtf8("字段"), QString::fromUtf8("行数"), QString::fromUtf8("说明")},
          shown);
    // Room for the examples and the server's reasons (whole in each note's tooltip).
    resize(1000, 600);
}

void RunReportDialog::build(const QString& summary, const QString& savedAs,
                            const QStringList& headers, const std::vector<Row>& rows) {
    resize(900, 540);
    summary_ = new QLabel(summary, this);
    summary_->setWordWrap(true);
    auto* saved = new QLabel(savedAs, this);
    saved->setWordWrap(true);
    saved->setTextInteractionFlags(Qt::TextSelectableByMouse);

    const int columns = static_cast<int>(headers.size());
    // Cells are indexed by column without a check, so every Row must hold at least as many cells
    // as there are headers.
    table_ = new QTableWidget(static_cast<int>(rows.size()), columns, this);
    table_->setHorizontalHeaderLabels(headers);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    table_->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const Row& row = rows[static_cast<size_t>(r)];
        for (int c = 0; c < columns; ++c) {
            const Cell& cell = row.cells[static_cast<size_t>(c)];
            // A cell with a count becomes a CountItem, any other a plain text item. The last
            // column also gets its full text as a tooltip, since the stretched last section may
            // clip it.
            QTableWidgetItem* item =
                cell.count ? new CountItem(*cell.count) : new QTableWidgetItem(cell.text);
            if (row.highlight) item->setBackground(kWarningColor);
            if (c == columns - 1) item->setToolTip(cell.text);
            table_->setItem(r, c, item);
        }
    }
    // The order above until the operator sorts: enabling sorting would otherwise
    // sort at once by the header's default column.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setSortingEnabled(true);
    // Wide enough for the headers with their sort arrows.
    table_->resizeColumnsToContents();
    // Each column except the last, which stretches, gets one extra line height of width beyond its
    // contents.
    for (int c = 0; c < columns - 1; ++c)
        table_->setColumnWidth(c, table_->columnWidth(c) + fontMetrics().height());

    // The action belongs to the table and answers the platform copy shortcut only while focus is
    // in the table or its children. It is also the table's whole context menu.
    auto* copyAction = new QAction(QString::fromUtf8("复制"), table_);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copyAction, &QAction::triggered, this, &RunReportDialog::copy);
    table_->addAction(copyAction);
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* copyButton = new QPushButton(QString::fromUtf8("复制"), this);
    auto* closeButton = new QPushButton(QString::fromUtf8("关闭"), this);
    connect(copyButton, &QPushButton::clicked, this, &RunReportDialog::copy);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    copied_ = new QLabel(this);
    auto* buttons = new QHBoxLayout;
    // The saved-as text takes the spare width, which pushes the copied count and the buttons to
    // the right.
    buttons->addWidget(saved, 1);
    buttons->addWidget(copied_);
    buttons->addWidget(copyButton);
    buttons->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);
}

QString RunReportDialog::selectedText() const {
    // Selection is by whole rows, so selectedRows() gives one index per selected row; a set makes
    // the membership test below cheap.
    std::set<int> selected;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        selected.insert(index.row());
    }
    QStringList lines;
    QStringList header;
    for (int c = 0; c < table_->columnCount(); ++c)
        header << table_->horizontalHeaderItem(c)->text();
    lines << header.join('\t');
    // In the order shown, which follows the operator's sorting.
    for (int r = 0; r < table_->rowCount(); ++r) {
        // An empty selection copies every row; otherwise only the selected ones are copied.
        if (!selected.empty() && selected.count(r) == 0) continue;
        QStringList cells;
        for (int c = 0; c < table_->columnCount(); ++c) {
            // Tabs and newlines inside a cell become spaces, so each row stays one tab-separated
            // line.
            cells << table_->item(r, c)->text().replace('\t', ' ').replace('\n', ' ');
        }
        lines << cells.join('\t');
    }
    // Every line ends with a newline, the last one included; with two rows selected the text holds
    // three newlines.
    return lines.join('\n') + '\n';
}

void RunReportDialog::copy() {
    // The count shown is the newline count less one: two copied rows give three newlines and "已复制
    // 2 行".
    const QString text = selectedText();
    QApplication::clipboard()->setText(text);
    // The header line is not a row of the report.
    copied_->setText(QString::fromUtf8("已复制 %1 行").arg(text.count('\n') - 1));
}

}  // namespace gui
