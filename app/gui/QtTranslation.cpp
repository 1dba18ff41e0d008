/*
 * Puts Qt's standard dialogs into Simplified Chinese: the default locale and LC_TIME, Qt's
 * qtbase_zh_CN translation, and a small translator for the file icon provider's entry kinds that
 * translation does not carry.
 */
#include "QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>

namespace gui {

namespace {

// Texts of Qt's file icon provider that qtbase_zh_CN does not carry.
class FileKindTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    // Reporting non-empty keeps Qt asking this translator although it loads no file.
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* = nullptr,
                      int = -1) const override {
        // Other contexts or a missing text get an empty string, which Qt takes as no translation
        // here.
        if (!context || !sourceText || std::strcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static const struct {
            const char* english;
            const char* chinese;
        } kTexts[] = {{"Folder", "文件夹"},     {"File Folder", "文件夹"}, {"File", "文件"},
                      {"%1 File", "%1 文件"},   {"Drive", "驱动器"},       {"Alias", "别名"},
                      {"Shortcut", "快捷方式"}, {"Unknown", "未知"}};
        for (const auto& t : kTexts) {
            if (std::strcmp(sourceText, t.english) == 0) return QString::fromUtf8(t.chinese);
        }
        return {};
    }
};

}  // namespace

void useChineseLocale() {
    // Qt reads the system's locale for dates from the environment.
    qputenv("LC_TIME", "zh_CN.UTF-8");
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

QTranslator* installQtTranslation(QCoreApplication& application) {
    // Installed before qtbase_zh_CN; Qt asks the most recently installed translator first, so this
    // one only answers texts the Qt translation lacks.
    QCoreApplication::installTranslator(new FileKindTranslator(&application));
    auto* translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Without the file only the file-kind translator stays installed, and null tells the
        // caller.
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

}  // namespace gui
