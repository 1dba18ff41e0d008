/*
 * Each RunHost callback stores what it was given in a list guarded by the single mutex_, and the
 * two log callbacks then also forward the text to the public RunLog. Every accessor copies its
 * list out under the same mutex, so a test thread gets a consistent snapshot while the run writes
 * from another thread. answerNext queues scripted answers that askYesNo hands out first in, first
 * out.
 */
#include "RecordingHost.h"

#include <algorithm>

namespace enginetest {

void RecordingHost::appendLog(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        appended_.push_back(text);
    }
    // The block above has already released mutex_, so the RunLog is updated outside that lock.
    log.append(text);
}

void RecordingHost::replaceLastLog(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        ++replacements_;
        replaced_.push_back(text);
        // Only replacements with this prefix update lastProgress_; replaced_ and the counter take
        // every one. For example, a progress line followed by a closing status line leaves
        // lastProgress() at the progress line.
        if (text.starts_with("正在导入表[")) lastProgress_ = text;
    }
    log.replaceLast(text);
}

void RecordingHost::answerNext(bool yes) {
    std::lock_guard lock(mutex_);
    answers_.push_back(yes);
}

void RecordingHost::setBusy(bool busy) {
    std::lock_guard lock(mutex_);
    busy_.push_back(busy);
}

bool RecordingHost::askYesNo(const std::string& caption, const std::string& text) {
    std::lock_guard lock(mutex_);
    questions_.push_back(caption + ": " + text);
    // The question is recorded even when no scripted answer is left, and the answer is then No.
    if (answers_.empty()) return false;
    // Answers are used in the order they were queued: answerNext(true) then answerNext(false)
    // answers the first question Yes and the second No.
    bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

void RecordingHost::showMessage(const std::string& caption, const std::string& text,
                                core::MessageIcon icon) {
    std::lock_guard lock(mutex_);
    messages_.push_back({caption, text, icon});
}

std::vector<std::string> RecordingHost::questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

std::vector<RecordingHost::Message> RecordingHost::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<bool> RecordingHost::busyChanges() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

std::vector<std::string> RecordingHost::appended() const {
    std::lock_guard lock(mutex_);
    return appended_;
}

std::string RecordingHost::lastProgress() const {
    std::lock_guard lock(mutex_);
    return lastProgress_;
}

int RecordingHost::replacements() const {
    std::lock_guard lock(mutex_);
    return replacements_;
}

std::vector<std::string> RecordingHost::replaced() const {
    std::lock_guard lock(mutex_);
    return replaced_;
}

// Reads the RunLog's lines without taking mutex_ and needs an exact whole-line match, not a
// substring.
bool RecordingHost::hasLine(const std::string& line) const {
    const std::vector<std::string> all = log.lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

void RecordingHost::progress(const engine::RunProgress& progress) {
    std::lock_guard lock(mutex_);
    progress_.push_back(progress);
}

// Filters by exact table name and keeps report order; a table that was never reported gives an
// empty vector.
std::vector<int64_t> RecordingHost::rowsReported(const std::string& table) const {
    std::lock_guard lock(mutex_);
    std::vector<int64_t> rows;
    for (const engine::RunProgress& p : progress_) {
        if (p.table == table) rows.push_back(p.rowsDone);
    }
    return rows;
}

}  // namespace enginetest
