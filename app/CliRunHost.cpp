#include "CliRunHost.h"

#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <ostream>
#include <string_view>

#include "core/MessageBox.h"

namespace app {

namespace {
// A lone "\r" inside a log line is a line break to the reader; written raw it
// would send a terminal back to the start of the line.
std::string printable(std::string line) {
    for (char& c : line) {
        if (c == '\r') c = '\n';
    }
    return line;
}

// Each character of `text` (UTF-8) with the columns a terminal gives it, by
// glibc's own width table under a UTF-8 locale of this thread alone; a byte that
// starts no character counts one column. `each` returns false to stop.
template <typename Each>
void forEachCharacter(std::string_view text, Each each) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    const locale_t before = utf8 ? uselocale(utf8) : nullptr;
    std::mbstate_t state{};
    for (size_t i = 0; i < text.size();) {
        wchar_t c = 0;
        size_t length = utf8 ? std::mbrtowc(&c, text.data() + i, text.size() - i, &state)
                             : static_cast<size_t>(-1);
        int columns = 1;
        if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0) {
            length = 1;
            state = {};
        } else {
            columns = std::max(wcwidth(c), 0);
        }
        if (!each(i, length, columns)) break;
        i += length;
    }
    if (before) uselocale(before);
}

int columnsOf(std::string_view text) {
    int columns = 0;
    forEachCharacter(text, [&](size_t, size_t, int width) {
        columns += width;
        return true;
    });
    return columns;
}

// The longest start of `text` within `columns`, cut between characters.
std::string cutTo(std::string_view text, int columns) {
    size_t end = 0;
    forEachCharacter(text, [&](size_t at, size_t length, int width) {
        columns -= width;
        if (columns < 0) return false;
        end = at + length;
        return true;
    });
    return std::string(text.substr(0, end));
}

// "表 12/400：a 1200/5000，b 30/80  预计剩余 0:01:00" within `width` columns: the
// tables that do not fit are counted ("，另 2 个"), a name too long for even one
// table is shortened.
std::string statusText(const engine::RunProgress& p, std::optional<double> left, int width) {
    const std::string head =
        "表 " + std::to_string(p.tablesDone) + "/" + std::to_string(p.tablesTotal) + "：";
    const std::string tail = left ? "  预计剩余 " + engine::clockText(*left) : "";
    // The last column is left free: some terminals wrap a line that fills it.
    const int room = width - 1;
    auto rows = [](const engine::TableUnderWay& t) {
        return " " + std::to_string(t.rowsDone) + "/" + std::to_string(t.rowsTotal);
    };
    auto more = [&](size_t shown) {
        const size_t rest = p.working.size() - shown;
        return rest > 0 ? "，另 " + std::to_string(rest) + " 个" : std::string();
    };
    std::string text;
    for (size_t shown = p.working.size(); shown >= 1; --shown) {
        text = head;
        for (size_t i = 0; i < shown; ++i)
            text += (i > 0 ? "，" : "") + p.working[i].table + rows(p.working[i]);
        text += more(shown) + tail;
        if (columnsOf(text) <= room) return text;
    }
    const std::string rest = rows(p.working[0]) + more(1) + tail;
    const int nameRoom = room - columnsOf(head) - columnsOf(rest) - columnsOf("…");
    constexpr int kLeastName = 4;
    if (nameRoom >= kLeastName) return head + cutTo(p.working[0].table, nameRoom) + "…" + rest;
    return cutTo(text, room);
}
}  // namespace

int ProgressPace::terminalColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return 80;
}

CliRunHost::CliRunHost(std::ostream& out, bool outputIsTerminal, core::MessageBox& messages,
                       ProgressPace pace)
    : out_(out), terminal_(outputIsTerminal), messages_(messages), pace_(std::move(pace)) {}

void CliRunHost::drawOpenLine(bool withTimeLeft) {
    out_ << "\r\033[K" << printable(log_.lastLine());
    timeLeftShown_ = false;
    if (withTimeLeft) {
        if (auto left = secondsLeft()) {
            out_ << "  预计剩余 " << engine::clockText(*left);
            timeLeftShown_ = true;
        }
    }
    out_ << std::flush;
    drawn_ = pace_.now();
    redrawPending_ = false;
    openShown_ = true;
}

void CliRunHost::drawStatus() {
    out_ << "\r\033[K" << statusText(status_, secondsLeft(), pace_.columns()) << std::flush;
    statusShown_ = true;
    drawn_ = pace_.now();
    redrawPending_ = false;
}

void CliRunHost::eraseStatus() {
    if (!statusShown_) return;
    out_ << "\r\033[K";
    statusShown_ = false;
}

void CliRunHost::showStatus(const engine::RunProgress& progress) {
    status_ = progress;
    if (!statusMode_) {
        // The open line is held back, to be written in its final form above the status.
        statusMode_ = true;
        openShown_ = false;
        timeLeftShown_ = false;
        drawStatus();
    } else if (!statusShown_ || pace_.now() - drawn_ >= pace_.redraw) {
        drawStatus();
    } else {
        redrawPending_ = true;
    }
}

void CliRunHost::leaveStatus() {
    statusMode_ = false;
    if (lineOpen_) {
        statusShown_ = false;
        drawOpenLine();
    } else {
        eraseStatus();
        out_ << std::flush;
    }
}

double CliRunHost::workingSeconds() const {
    return workingFrom_ ? std::chrono::duration<double>(pace_.now() - *workingFrom_).count() : 0;
}

std::optional<double> CliRunHost::secondsLeft() const {
    if (!workingFrom_) return std::nullopt;
    return timeLeft_.secondsLeft(workingSeconds());
}

void CliRunHost::setForecast(std::optional<engine::Forecast> forecast) {
    timeLeft_ = engine::TimeLeft(std::move(forecast));
}

void CliRunHost::phase(engine::RunPhase phase, const std::string&) {
    if (!workingFrom_) workingFrom_ = pace_.now();
    timeLeft_.phase(phase, workingSeconds());
    // The tables are done: the log's own line is the progress again.
    if (statusMode_ && phase != engine::RunPhase::Copying && phase != engine::RunPhase::Checking)
        leaveStatus();
}

std::optional<std::string> CliRunHost::forecastAgainstActual() const {
    const std::optional<double> forecast = timeLeft_.forecastOfRun();
    if (!forecast || !workingFrom_) return std::nullopt;
    return engine::forecastAgainstActual(*forecast, workingSeconds());
}

void CliRunHost::writeOpenLine() {
    eraseStatus();
    if (!lineOpen_) return;
    if (terminal_ && openShown_) {
        // The line ends in its final form, whatever the redraws skipped.
        if (redrawPending_ || timeLeftShown_) drawOpenLine(false);
        out_ << "\n";
    } else {
        out_ << printable(log_.lastLine()) << "\n";
    }
    lineOpen_ = false;
    openShown_ = false;
}

void CliRunHost::appendLog(const std::string& text) {
    writeOpenLine();
    size_t before = log_.lines().size();
    log_.append(text);
    std::vector<std::string> lines = log_.lines();
    for (size_t i = before; i < lines.size(); ++i) {
        bool last = i + 1 == lines.size();
        if (last) {
            if (terminal_ && !statusMode_) {
                out_ << printable(lines[i]);
                drawn_ = pace_.now();
                openShown_ = true;
            }
            lineOpen_ = true;
        } else {
            out_ << printable(lines[i]) << "\n";
        }
    }
    if (statusMode_) drawStatus();
    out_ << std::flush;
}

void CliRunHost::replaceLastLog(const std::string& text) {
    // A line already ended (by a message in between) is not taken back: its new
    // form follows as one more line.
    log_.replaceLast(text);
    if (terminal_ && !statusMode_) {
        if (!lineOpen_) {
            out_ << printable(text) << std::flush;
            drawn_ = pace_.now();
            openShown_ = true;
        } else if (!openShown_ || pace_.now() - drawn_ >= pace_.redraw) {
            drawOpenLine();
        } else {
            // Redrawing for every row would flood the terminal (and a recording of it).
            redrawPending_ = true;
        }
    }
    lineOpen_ = true;
}

void CliRunHost::progress(const engine::RunProgress& progress) {
    timeLeft_.progress(progress, workingSeconds());
    if (terminal_) {
        if (!progress.working.empty()) {
            showStatus(progress);
        } else if (statusMode_) {
            leaveStatus();
        }
        return;
    }
    if (!progress.working.empty()) {
        pipeLines(progress);
        return;
    }
    tableStarts_.clear();
    tablesLines_.reset();
    if (progress.table.empty()) return;
    const auto now = pace_.now();
    if (progress.table != progressTable_) {
        progressTable_ = progress.table;
        tableStart_ = progressLine_ = now;
        rowsAtStart_ = progress.rowsDone;
        return;
    }
    // A finished table says so in its own log line.
    if (progress.rowsDone >= progress.rowsTotal || now - progressLine_ < pace_.pipeLine) return;
    progressLine_ = now;
    pipeLine({progress.table, progress.rowsDone, progress.rowsTotal}, now, tableStart_,
             rowsAtStart_);
    out_ << std::flush;
}

void CliRunHost::pipeLines(const engine::RunProgress& progress) {
    const auto now = pace_.now();
    std::map<std::string, TableStart> starts;
    for (const engine::TableUnderWay& table : progress.working) {
        const auto known = tableStarts_.find(table.table);
        starts[table.table] =
            known != tableStarts_.end() ? known->second : TableStart{now, table.rowsDone};
    }
    tableStarts_ = std::move(starts);
    if (!tablesLines_) tablesLines_ = now;
    if (now - *tablesLines_ < pace_.pipeLine) return;
    // The lines of all tables together, each table once it has been under way
    // a whole pace: a few lines every few seconds, however short the tables.
    tablesLines_ = now;
    for (const engine::TableUnderWay& table : progress.working) {
        const TableStart& start = tableStarts_[table.table];
        if (table.rowsDone >= table.rowsTotal || now - start.at < pace_.pipeLine) continue;
        pipeLine(table, now, start.at, start.rows);
    }
    out_ << std::flush;
}

void CliRunHost::pipeLine(const engine::TableUnderWay& table, ProgressPace::Clock::time_point now,
                          ProgressPace::Clock::time_point start, int64_t rowsAtStart) {
    const double seconds = std::chrono::duration<double>(now - start).count();
    const double rate = seconds > 0 ? (table.rowsDone - rowsAtStart) / seconds : 0;
    out_ << table.table << ": " << table.rowsDone << "/" << table.rowsTotal << " rows, "
         << std::llround(rate) << " rows/s";
    if (auto left = secondsLeft()) out_ << ", " << engine::clockText(*left) << " left";
    out_ << "\n";
}

void CliRunHost::clearLog() {
    writeOpenLine();
    log_.clear();
}

std::string CliRunHost::logText() const { return log_.text(); }

bool CliRunHost::askYesNo(const std::string& caption, const std::string& text) {
    writeOpenLine();
    out_ << std::flush;
    return messages_.show(caption, text, core::MessageIcon::Information,
                          core::MessageButtons::YesNo) == core::MessageAnswer::Yes;
}

bool CliRunHost::offerFreshRun(const std::string& caption, const std::string& text) {
    if (!freshRunAnswer_) return askYesNo(caption, text);
    writeOpenLine();
    out_ << std::flush;
    messages_.show(caption,
                   text + (*freshRunAnswer_ ? " --no-resume: 重新开始导入。" : " --resume: 否。"),
                   core::MessageIcon::Warning, core::MessageButtons::Ok);
    return *freshRunAnswer_;
}

void CliRunHost::showMessage(const std::string& caption, const std::string& text,
                             core::MessageIcon icon) {
    writeOpenLine();
    out_ << std::flush;
    messages_.show(caption, text, icon, core::MessageButtons::Ok);
}

void CliRunHost::finish() {
    writeOpenLine();
    statusMode_ = false;
    out_ << std::flush;
}

}  // namespace app
