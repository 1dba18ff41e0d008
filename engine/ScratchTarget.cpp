/*
 * Makes a throwaway database copied from a target with "create database … template", and removes
 * it again, through one maintenance connection that stays open for the object's whole life. The
 * constructor opens that connection, drops copies left by earlier checks that no session uses, and
 * then creates the copy under a random name. That name also becomes the session's
 * application_name, so later checks can see the copy is still in use. drop measures the copy and
 * removes it, and the destructor repeats the drop if the copy still exists.
 */
#include "ScratchTarget.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "RunLogFile.h"
#include "SqlLiteral.h"
#include "SqlName.h"
#include "db/DbError.h"
#include "db/TargetQuery.h"

namespace engine {

namespace {

// The server's code for "source database is being accessed by other users".
constexpr const char* kObjectInUse = "55006";

using Clock = std::chrono::steady_clock;

// Two 32-bit draws printed as eight hex digits each give 16 characters, plus the terminator: 26
// and 65280 become "0000001a0000ff00".
std::string randomHex() {
    std::random_device device;
    std::uniform_int_distribution<uint32_t> bits;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", bits(device), bits(device));
    return text;
}

// Elapsed seconds to one decimal place, so 2.345 seconds prints as "2.3".
std::string seconds(Clock::time_point since) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f",
                  std::chrono::duration<double>(Clock::now() - since).count());
    return text;
}

std::string hostName() {
    char name[256] = {};
    // Passing one byte less than the buffer keeps the zeroed last byte as a terminator, even when
    // the name is cut short.
    if (gethostname(name, sizeof name - 1) != 0) return "?";
    return name;
}

// Rows of a statement on `connection`, each row's columns as text.
std::vector<std::vector<std::string>> rows(db::TargetConnection& connection,
                                           const std::string& sql) {
    db::TargetQuery query(connection);
    query.setText(sql);
    query.open();
    std::vector<std::vector<std::string>> all;
    const size_t width = query.columns().size();
    for (; !query.eof(); query.next()) {
        std::vector<std::string> row;
        for (size_t i = 0; i < width; ++i) {
            const db::Value& value = query.value(static_cast<int>(i));
            // A NULL becomes an empty string, so callers cannot tell it apart from an empty text.
            row.push_back(value.isNull() ? std::string() : value.toText());
        }
        all.push_back(std::move(row));
    }
    return all;
}

// at(0) throws std::out_of_range if the statement returns no row.
std::string sizeOf(db::TargetConnection& connection, const std::string& database) {
    return rows(connection,
                "select pg_size_pretty(pg_database_size(" + quoteSqlLiteral(database) + "))")
        .at(0)
        .at(0);
}

}  // namespace

ScratchTarget::ScratchTarget(const std::string& maintenanceConnectionString,
                             const std::string& target, std::function<void(const std::string&)> log)
    : log_(std::move(log)) {
    // dropAbandoned runs before create, so this check's own copy cannot be among those it drops.
    maintenance_.open(maintenanceConnectionString);
    dropAbandoned();
    create(target);
}

ScratchTarget::~ScratchTarget() noexcept {
    if (!exists_) return;
    // A failed drop is only logged, and a throwing log is swallowed, so the destructor never
    // throws.
    try {
        drop();
    } catch (const std::exception& e) {
        try {
            log_("临时数据库 " + name_ + " 未能删除：" + e.what());
        } catch (...) {
        }
    }
}

void ScratchTarget::dropAbandoned() {
    // A copy is in use while a session is on it or its maker's maintenance
    // session (named after it) is still there; any other was left by a check
    // that was killed.
    const auto abandoned =
        rows(maintenance_,
             "select d.datname from pg_database d where d.datname like 'lir2orbit\\_check\\_%' "
             "and not exists (select 1 from pg_stat_activity a where a.datname = d.datname or "
             "a.application_name = d.datname) order by d.datname");
    for (const auto& row : abandoned) {
        try {
            // One copy that fails to drop is logged and the loop moves on to the rest.
            maintenance_.execute("drop database if exists " + targetName(row[0]) + " with (force)");
            log_("已删除上次预检留下的临时数据库 " + row[0] + "。");
        } catch (const db::DbError& e) {
            log_("上次预检留下的临时数据库 " + row[0] + " 未能删除：" + e.what());
        }
    }
}

void ScratchTarget::create(const std::string& target) {
    name_ = kScratchPrefix + randomHex();
    // Set before the copy exists, so a concurrent check never sees it unclaimed.
    maintenance_.execute("set application_name = " + quoteSqlLiteral(name_));
    const Clock::time_point started = Clock::now();
    try {
        maintenance_.execute("create database " + targetName(name_) + " template " +
                             targetName(target));
    } catch (const db::DbError& e) {
        // Only the in-use code becomes ScratchRefused; any other failure propagates as
        // db::DbError.
        if (e.sqlState() != kObjectInUse) throw;
        std::string who;
        // Lists the sessions on the target oldest first, with placeholders where the program name
        // or client address is NULL.
        for (const auto& row :
             rows(maintenance_,
                  "select coalesce(application_name, ''), coalesce(host(client_addr), '本机'), "
                  "pid from pg_stat_activity where datname = " +
                      quoteSqlLiteral(target) + " order by backend_start")) {
            who += "\r\n  程序 " + (row[0].empty() ? std::string("(未命名)") : row[0]) + "，地址 " +
                   row[1] + "，进程 " + row[2];
        }
        throw ScratchRefused("目标数据库 " + target +
                             " 正被其他会话使用，无法复制出预检用的临时数据库，预检没有开始：" +
                             who + "\r\n" + e.what());
    }
    // Set only once creation succeeded, so a refused or failed create leaves the destructor
    // nothing to drop.
    exists_ = true;
    maintenance_.execute("comment on database " + targetName(name_) + " is " +
                         quoteSqlLiteral("lir2orbit 预检用的 " + target + " 的临时副本：主机 " +
                                         hostName() + "，进程 " + std::to_string(getpid()) +
                                         "，建立于 " + localDateTimeText()));
    const auto size = rows(
        maintenance_, "select pg_size_pretty(pg_database_size(" + quoteSqlLiteral(name_) + "))");
    log_("已建立临时数据库 " + name_ + "（" + target + " 的副本，" + size.at(0).at(0) + "，用时 " +
         seconds(started) + " 秒）。");
}

void ScratchTarget::drop() {
    // Makes a second call, such as the destructor's after an explicit drop, do nothing.
    if (!exists_) return;
    // What the rehearsal filled it with: the room the real run will need.
    const std::string size = sizeOf(maintenance_, name_);
    const Clock::time_point started = Clock::now();
    maintenance_.execute("drop database if exists " + targetName(name_) + " with (force)");
    // Cleared only after the statement succeeded; if it throws, the destructor tries again.
    exists_ = false;
    log_("已删除临时数据库 " + name_ + "（删除前 " + size + "，用时 " + seconds(started) +
         " 秒）。");
}

}  // namespace engine
