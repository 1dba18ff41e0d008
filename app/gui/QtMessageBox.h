#pragma once

#include <string>
#include <vector>

#include "core/MessageBox.h"

class QMessageBox;
class QWidget;

namespace gui {

// Message boxes as QMessageBoxes over `parent`, buttons labelled 确定, 是, 否 and
// 取消. Main thread only.
class QtMessageBox : public core::MessageBox {
public:
    explicit QtMessageBox(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    core::MessageAnswer show(const std::string& caption, const std::string& text,
                             core::MessageIcon icon, core::MessageButtons buttons) override;

    // Closes the open boxes that show `text`; each answers as if closed by hand.
    void close(const std::string& text);

private:
    struct Open {
        QMessageBox* box;
        std::string text;
        bool* closed;
    };
    QWidget* parent_;
    std::vector<Open> open_;
};

}  // namespace gui
