#pragma once

#include <QDialog>

#include "engine/TableResult.h"

class QLabel;
class QTableWidget;

namespace gui {

// The verification report at the end of a run: one row per table visited with
// its status, source and target row counts and notes; rows worth a look are
// highlighted and come first, the others follow in the run's order. Sorted by clicking a column;
// Ctrl+C or 复制 copies the selected rows (all rows when none is selected) as tab-separated text
// with a header. Main thread only.
class RunReportDialog : public QDialog {
    Q_OBJECT
public:
    // `savedAs`: where the report was saved, or why it could not be (shown as is);
    // `outcome`: how the run ended, as the progress bar says it (none when empty).
    RunReportDialog(const engine::RunReport& report, const QString& savedAs,
                    QWidget* parent = nullptr, const QString& outcome = {});

    QTableWidget* table() const { return table_; }
    // What copy() puts on the clipboard.
    QString selectedText() const;
    // Copies and says beside the buttons how many rows it copied.
    void copy();
    QLabel* copiedLabel() const { return copied_; }

    static const QColor kWarningColor;

private:
    QTableWidget* table_;
    QLabel* summary_;
    QLabel* copied_;
};

}  // namespace gui
