#pragma once

#include <initializer_list>
#include <tuple>
#include <vector>

#include "app/SideFields.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace gui {

class DropDownComboBox;

// One side's connection controls in their group box: server, port, user,
// password and database, each under a label set right, and a row of buttons
// beneath them. The window builds one for the source and one for the target.
struct ConnectionGroup {
    // The default texts of the server, port and user fields.
    struct Defaults {
        const char* server;
        const char* port;
        const char* user;
    };

    QGroupBox* box = nullptr;
    QLabel *lbServer = nullptr, *lbPort = nullptr, *lbUser = nullptr, *lbPW = nullptr,
           *lbData = nullptr;
    QLineEdit *edtServer = nullptr, *edtPort = nullptr, *edtUser = nullptr, *edtPW = nullptr;
    DropDownComboBox* edtData = nullptr;
    std::vector<QPushButton*> buttons;  // in the order of their captions

    // The box with its labels and fields, then its buttons, so Tab reaches
    // the buttons last.
    static ConnectionGroup build(const char* title, Defaults defaults,
                                 std::initializer_list<const char*> buttonCaptions,
                                 QWidget* parent);
    // The box, the labels and the fields, in that order, for the window's own names.
    auto controls() const {
        return std::tuple{box,       lbServer, lbPort,  lbUser, lbPW,   lbData,
                          edtServer, edtPort,  edtUser, edtPW,  edtData};
    }
    // Lays the fields out with `rowButtons` in a row under them, that row at least
    // `rowHeight` high whether its buttons show or not.
    void layOut(std::initializer_list<QPushButton*> rowButtons, int rowHeight) const;

    // Server, port and user; the password only when `withPassword`.
    void show(const app::SideFields& fields, bool withPassword) const;
    void read(app::SideFields& fields) const;
};

}  // namespace gui
