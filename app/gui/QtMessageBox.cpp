/*
 * Shows each message as a modal QMessageBox with Chinese button texts and maps the clicked button
 * to a core::MessageAnswer. While a box is in exec it is listed in open_ with its text and a flag,
 * so close() can end every box showing a given text and show() then returns the negative answer.
 */
#include "QtMessageBox.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <algorithm>
#include <utility>

namespace gui {

namespace {
QMessageBox::Icon toQt(core::MessageIcon icon) {
    switch (icon) {
        case core::MessageIcon::Warning:
            return QMessageBox::Warning;
        case core::MessageIcon::Information:
            return QMessageBox::Information;
        case core::MessageIcon::Error:
            return QMessageBox::Critical;
        case core::MessageIcon::Question:
            return QMessageBox::Question;
        case core::MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QString lineBreaks(const std::string& text) {
    // The "\r\n" pair is replaced first so it yields one break, not two: "a\r\nb\rc" becomes
    // "a\nb\nc".
    return QString::fromStdString(text).replace("\r\n", "\n").replace('\r', '\n');
}
}  // namespace

core::MessageAnswer QtMessageBox::show(const std::string& caption, const std::string& text,
                                       core::MessageIcon icon, core::MessageButtons buttons) {
    // Any other buttons value gets a lone Ok.
    QMessageBox::StandardButtons qtButtons = QMessageBox::Ok;
    if (buttons == core::MessageButtons::YesNo) qtButtons = QMessageBox::Yes | QMessageBox::No;
    if (buttons == core::MessageButtons::OkCancel)
        qtButtons = QMessageBox::Ok | QMessageBox::Cancel;
    QMessageBox box(toQt(icon), QString::fromStdString(caption), lineBreaks(text), qtButtons,
                    parent_);
    // The tool speaks Chinese whether or not Qt's own translation could be loaded.
    const std::pair<QMessageBox::StandardButton, const char*> texts[] = {
        {QMessageBox::Ok, "确定"},
        {QMessageBox::Yes, "是"},
        {QMessageBox::No, "否"},
        {QMessageBox::Cancel, "取消"}};
    for (const auto& [button, label] : texts) {
        if (QAbstractButton* b = box.button(button)) b->setText(QString::fromUtf8(label));
    }
    bool closed = false;
    // The entry points at the local box and flag; it is erased right after exec returns, before
    // both go out of scope, so close() only reaches boxes still showing.
    open_.push_back({&box, text, &closed});
    const int answer = box.exec();
    open_.erase(
        std::find_if(open_.begin(), open_.end(), [&box](const Open& o) { return o.box == &box; }));
    // Ended by close(): the negative answer whatever code exec returned.
    if (closed) {
        return buttons == core::MessageButtons::YesNo ? core::MessageAnswer::No
                                                      : core::MessageAnswer::Cancel;
    }
    // Cancel and any other code fall to the default below.
    switch (answer) {
        case QMessageBox::Yes:
            return core::MessageAnswer::Yes;
        case QMessageBox::No:
            return core::MessageAnswer::No;
        case QMessageBox::Ok:
            return core::MessageAnswer::Ok;
        default:
            break;
    }
    // Closing a box without a button counts as its negative answer.
    return buttons == core::MessageButtons::YesNo ? core::MessageAnswer::No
                                                  : core::MessageAnswer::Cancel;
}

// Several boxes may show the same text; each is marked closed and ended with Cancel, so its show()
// returns No or Cancel.
void QtMessageBox::close(const std::string& text) {
    for (const Open& o : open_) {
        if (o.text != text) continue;
        *o.closed = true;
        o.box->done(QMessageBox::Cancel);
    }
}

}  // namespace gui
