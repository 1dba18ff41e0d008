#pragma once

class QCoreApplication;
class QTranslator;

namespace gui {

// Dates and numbers of the standard dialogs (the file chooser's "modified"
// column among them) in Simplified Chinese: sets the locale Qt takes as the
// system's and its default. Call before the application object is made.
void useChineseLocale();

// Installs Qt's own Simplified Chinese translation (qtbase_zh_CN from Qt's
// translations directory), so the standard dialogs and the context menus of text
// fields speak the tool's language; the window's own texts do not depend on it.
// The few texts that translation lacks (the file chooser's kinds of entries:
// folder, file, drive) come from a translator of the tool's own. Returns the
// installed Qt translator (owned by the application), or null when the file is
// not there.
QTranslator* installQtTranslation(QCoreApplication& application);

}  // namespace gui
