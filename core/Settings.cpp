/*
 * Forms a typed layer over IniFile: each accessor forwards one section, key and default, so every
 * call reads or rewrites config.ini afresh.
 */
#include "Settings.h"

namespace core {

std::string resumeSection(const std::string& sourceDatabase, const std::string& targetDatabase) {
    // Nothing separates the names, so ("aTo","b") and ("a","Tob") both give "aToTob"; RunIdentity
    // tells such pairs apart.
    return sourceDatabase + "To" + targetDatabase;
}

std::string settingsPath(const std::string& programDir) { return programDir + "/config.ini"; }

std::string Settings::read(const SettingKey& key) const {
    return file_.readString(key.section, key.key, key.defaultValue);
}

void Settings::write(const SettingKey& key, const std::string& value) {
    file_.writeString(key.section, key.key, value);
}

// Only exactly "T" turns it on; "t", " T" or the default "F" all read as off.
bool Settings::devMode() const { return read(settings::kDev) == "T"; }

std::string Settings::historyStep(const std::string& section) const {
    return file_.readString(section, settings::kHistoryStep, settings::kNoStep);
}

std::string Settings::historyTableName(const std::string& section) const {
    return file_.readString(section, settings::kHistoryTabName, "");
}

void Settings::writeHistoryStep(const std::string& section, const std::string& code) {
    file_.writeString(section, settings::kHistoryStep, code);
}

void Settings::writeHistoryTableName(const std::string& section, const std::string& table) {
    file_.writeString(section, settings::kHistoryTabName, table);
}

void Settings::writeHistory(const std::string& section, const std::string& code,
                            const std::string& table) {
    // One writeStrings call rewrites the file once, so step and table never disagree on disk.
    file_.writeStrings(section,
                       {{settings::kHistoryStep, code}, {settings::kHistoryTabName, table}});
}

}  // namespace core
