#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/SideFields.h"
#include "core/TextRules.h"
#include "fixtures/AccountSets.h"
#include "support/PgTestEnv.h"
#include "support/TdsTestServer.h"

namespace apptest {

// One key of the suite's "key=value ..." conninfo.
inline std::string conninfoValue(const std::string& key, const std::string& fallback) {
    std::istringstream words(support::pgConnInfo());
    std::string word;
    while (words >> word) {
        if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
    }
    return fallback;
}

// The connection fields that reach a source account set through the test server
// and a target account set on the suite's cluster. The cluster trusts loopback,
// so any non-empty target password is accepted.
inline app::SideFields sourceFields(const support::TdsTestServer& server, const std::string& db) {
    return {"127.0.0.1", std::to_string(server.port()), server.user(), server.password(), db};
}

inline app::SideFields targetFields(const std::string& db) {
    return {conninfoValue("host", "127.0.0.1"), conninfoValue("port", "5432"),
            conninfoValue("user", "postgres"), "unused", db};
}

// `command` with --home and both sides' connection options, then `more`.
inline std::vector<std::string> commandArgs(const std::string& command, const std::string& home,
                                            const app::SideFields& s, const app::SideFields& t,
                                            const std::vector<std::string>& more = {}) {
    std::vector<std::string> all = {command,  "--home",        home,       "--source-server",
                                    s.server, "--source-port", s.port,     "--source-user",
                                    s.user,   "--source-db",   s.database, "--target-server",
                                    t.server, "--target-port", t.port,     "--target-user",
                                    t.user,   "--target-db",   t.database};
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Both passwords as the command line reads them from its environment.
inline std::vector<std::string> passwordEnvironment(const app::SideFields& s,
                                                    const app::SideFields& t) {
    return {"LIR2ORBIT_SOURCE_PASSWORD=" + s.password, "LIR2ORBIT_TARGET_PASSWORD=" + t.password};
}

// A run stopped or failed in `table`: the stored name is that table or, while
// several jobs had tables before it unfinished, one of those; never a later one.
inline void expectStoredAtOrBefore(const std::string& stored, const std::string& table) {
    EXPECT_FALSE(stored.empty());
    EXPECT_FALSE(core::lessIgnoreCase(table, stored)) << "stored " << stored << " after " << table;
}

}  // namespace apptest
