/*
 * Starts the program: sets the locale and the Qt translation, builds the message box and file
 * chooser that the form's services use, then shows the form and runs the event loop until it
 * closes. Any std::exception from building or running the form ends in an error box and exit
 * status 1.
 */
#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <exception>

#include "QtMessageBox.h"
#include "QtTranslation.h"
#include "TCopyDataForm.h"
#include "core/MessageBox.h"
#include "core/ProgramDir.h"
#include "source/DialogFileChooser.h"

int main(int argc, char** argv) {
    gui::useChineseLocale();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(gui::TCopyDataForm::kApplicationTitle));
    gui::installQtTranslation(application);
    gui::QtMessageBox messages;
    source::DialogFileChooser chooser(nullptr);
    try {
        gui::FormServices services{
            messages,
            chooser,
            [](const std::string& directory) {
                QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(directory)));
            },
            core::executableDir(),
            "loadtable.txt",
            {},
            [&messages](const std::string& text) { messages.close(text); }};
        gui::TCopyDataForm CopyDataForm(std::move(services));
        messages.setParent(&CopyDataForm);
        CopyDataForm.show();
        int status = application.exec();
        // The box is unparented before the form goes out of scope, because the form, as its
        // parent, would otherwise delete this stack object.
        messages.setParent(nullptr);
        return status;
    } catch (const std::exception& e) {
        messages.setParent(nullptr);
        messages.show(gui::TCopyDataForm::kApplicationTitle, e.what(), core::MessageIcon::Error,
                      core::MessageButtons::Ok);
        return 1;
    }
}
