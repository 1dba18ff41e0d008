#include "AttachFlow.h"

#include <filesystem>

#include "DataFileNames.h"
#include "ServerStatements.h"
#include "core/TextRules.h"
#include "db/SourceConnection.h"
#include "db/SourceQuery.h"

namespace source {

namespace {
constexpr int kPauseAfterAttachMs = 2000;
}  // namespace

std::optional<SourceFlowResult> AttachFlow::check(const AttachRequest& request) {
    return flow_.check(CheckAccountCode(request.code), request.dataFile, "请选择引入文件！");
}

SourceFlowResult AttachFlow::attach(const AttachRequest& request) {
    const std::string dataFile = core::trimBlanks(request.dataFile);
    return flow_.run({dataFile,
                      {core::kHintCaption, "数据文件不存在", core::MessageIcon::Information},
                      core::trimBlanks(request.code),
                      {},
                      [&](const std::string& name) { return attachAs(name, dataFile); }});
}

SourceFlowResult AttachFlow::attachAs(const std::string& name, const std::string& dataFile) {
    // The server builds a new log; an old one beside the file would be refused.
    std::error_code ignored;
    for (const auto& log : OldLogFiles(dataFile)) std::filesystem::remove(log, ignored);
    flow_.query().close();
    try {
        flow_.connection().execute(AttachSql(name, dataFile));
    } catch (const std::exception& error) {
        std::string text = error.what();
        // The server reports the log file it had to rebuild as an error; the
        // database is attached all the same.
        if (text.find("LDF") == std::string::npos) {
            const char* message = text.find("无法打开") != std::string::npos
                                      ? "无法打开物理文件!"
                                      : "无法引入帐套,可能文件已被破坏!";
            flow_.tell({core::kHintCaption, message, core::MessageIcon::Information});
            return SourceFlowResult::failed(text);
        }
    }
    flow_.wait(kPauseAfterAttachMs);
    return SourceFlowResult::done(name);
}

}  // namespace source
