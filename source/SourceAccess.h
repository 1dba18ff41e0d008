#pragma once

#include <functional>

#include "db/SourceConnection.h"
#include "db/SourceQuery.h"

namespace source {

class BackgroundTask;

// What the restore and import dialogs borrow from the main window for one button
// press: the source connection, the source temporary query, and the window's own
// "open the source connection on master" (which builds the string from the
// trimmed source fields, saves the settings after connecting, and shows
// "数据源数据库链接失败，请检查相关设置！" itself when it fails). openMaster is
// called on the dialog's worker thread, before every action.
struct SourceAccess {
    db::SourceConnection& conSource;
    db::SourceQuery& qrySourceTmp;
    std::function<bool()> openMaster;  // false when the connection could not be opened
    // Where the dialog's action runs; it outlives the dialog, so a cancelled
    // connect can end after the dialog has gone. Null: the dialog brings its own.
    BackgroundTask* worker = nullptr;
};

}  // namespace source
