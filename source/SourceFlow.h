#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "AccountCode.h"
#include "SourceFlowResult.h"
#include "Wait.h"
#include "core/MessageBox.h"

namespace db {
class SourceConnection;
class SourceQuery;
}  // namespace db

namespace source {

// A fixed message with an OK button.
struct FlowNotice {
    const char* caption;
    const char* text;
    core::MessageIcon icon;
};

// What making a source account set from a file always does, restore and attach
// alike; each passes in its own steps. Before the operator is asked to go on, the
// account code and the chosen file are checked. Then the file must exist, the
// flow prepares what it needs, the name "QXLirToOrbit_" + code must be free, and
// the flow's own step makes the database under it. Talks to the server only
// through the borrowed source connection (open on master) and query; every
// message and question goes through `messages`. Runs on the caller's thread.
class SourceFlow {
public:
    SourceFlow(db::SourceConnection& conSource, db::SourceQuery& qrySourceTmp,
               core::MessageBox& messages, Wait wait);

    // The account-code rules' refusal, else `noChoice` when nothing was chosen:
    // the refusal, already shown; nullopt when it may go on.
    std::optional<SourceFlowResult> check(const std::optional<AccountCodeRefusal>& codeRefusal,
                                          std::string_view choice, const char* noChoice);

    struct Steps {
        std::string file;  // the chosen file, as the server will open it
        FlowNotice missingFile;
        std::string code;  // trimmed
        // Between the file's existence and the name's; a result ends the flow there.
        std::function<std::optional<SourceFlowResult>()> prepare;
        // Makes the database of the name given, which is free.
        std::function<SourceFlowResult(const std::string& name)> make;
    };
    SourceFlowResult run(const Steps& steps);

    void tell(const FlowNotice& notice);
    core::MessageBox& messages() { return messages_; }
    db::SourceConnection& connection() { return conSource_; }
    db::SourceQuery& query() { return qrySourceTmp_; }
    void wait(int milliseconds) { wait_(milliseconds); }

private:
    db::SourceConnection& conSource_;
    db::SourceQuery& qrySourceTmp_;
    core::MessageBox& messages_;
    Wait wait_;
};

}  // namespace source
