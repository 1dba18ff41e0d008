#pragma once

namespace engine::messages {

// Texts of the run's message boxes (UTF-8; captioned core::kHintCaption), the last also shown by
// the Start checks when they fail before a run.
inline constexpr const char* kResumeQuestion = "检测到导入记录，是否继续上一次的导入作业？";
inline constexpr const char* kCompleted = "数据导入完成！";
inline constexpr const char* kFailed = "数据导入错误，请检查日志！";
// After kCompleted when the log file could not be saved, before the reason.
inline constexpr const char* kLogNotKept = "目标账套已导入完整，但运行日志无法保存：";
// A rehearsal's end (log line and message), and the failure of the rehearsal itself (before the
// reason).
inline constexpr const char* kRehearsalDone = "预检完成。";
inline constexpr const char* kRehearsalFailed = "预检失败。";

}  // namespace engine::messages
