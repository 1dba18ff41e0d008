#pragma once

#include <QDialog>
#include <QStringList>
#include <optional>
#include <vector>

#include "engine/TableResult.h"

class QLabel;
class QTableWidget;

namespace app {
struct CheckResult;
}

namespace gui {

// The report at the end of a run or of a rehearsal. A run's: one row per table
// visited with its status, source and target row counts and notes; rows worth a
// look are highlighted and come first, the others follow in the run's order. A
// rehearsal's: its problems (highlighted) grouped by table, then its warnings,
// then its forecast, whole run first. Sorted by clicking a column; Ctrl+C or 复制
// copies the selected rows (all rows when none is selected) as tab-separated text
// with a header. Main thread only.
class RunReportDialog : public QDialog {
    Q_OBJECT
public:
    // `savedAs`: where the report was saved, or why it could not be (shown as is);
    // `outcome`: how the run ended, as the progress bar says it (none when empty).
    RunReportDialog(const engine::RunReport& report, const QString& savedAs,
                    QWidget* parent = nullptr, const QString& outcome = {});
    // A rehearsal's result; `savedAs` says where its forecast was kept.
    RunReportDialog(const app::CheckResult& check, const QString& savedAs,
                    QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    QLabel* summaryLabel() const { return summary_; }
    // What copy() puts on the clipboard.
    QString selectedText() const;
    // Copies and says beside the buttons how many rows it copied.
    void copy();
    QLabel* copiedLabel() const { return copied_; }

    static const QColor kWarningColor;

private:
    // One cell: a text, or a count that sorts as a number (-1: never taken, empty).
    struct Cell {
        QString text;
        std::optional<int64_t> count;
    };
    struct Row {
        std::vector<Cell> cells;
        bool highlight = false;
    };
    void build(const QString& summary, const QString& savedAs, const QStringList& headers,
               const std::vector<Row>& rows);

    QTableWidget* table_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* copied_ = nullptr;
};

}  // namespace gui
