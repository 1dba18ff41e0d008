/*
 * Turns what a rehearsal meets into findings: addProblemRow folds each refused row into one
 * problem per table, column, kind and constraint, and refusalKind or conversionKind picks that
 * kind; failureOfTheData decides whether a failure is listed or ends the rehearsal;
 * problemsSummary and exampleValue format the findings for the report.
 */
#include "RehearsalFindings.h"

#include "db/DbError.h"

namespace engine {

void addProblemRow(Rehearsal& rehearsal, const std::string& table, const std::string& column,
                   const char* kind, const std::string& constraint, const std::string& reason,
                   FindingExample example) {
    // A linear search on the four fields; reason is not compared, so a problem keeps its first
    // row's reason.
    for (Finding& f : rehearsal.problems) {
        if (f.table == table && f.column == column && f.kind == kind &&
            f.constraint == constraint) {
            ++f.rows;
            // With kMaxExamples 10, an eleventh row makes rows 11 while examples stays at 10.
            if (f.examples.size() < static_cast<size_t>(kMaxExamples))
                f.examples.push_back(std::move(example));
            return;
        }
    }
    Finding f;
    f.table = table;
    f.column = column;
    f.kind = kind;
    f.rows = 1;
    f.constraint = constraint;
    f.reason = reason;
    f.examples.push_back(std::move(example));
    rehearsal.problems.push_back(std::move(f));
}

const char* refusalKind(const std::string& sqlState) {
    if (sqlState == "22001") return finding::kTooLong;
    if (sqlState == "23502") return finding::kNotNull;
    if (sqlState == "23505") return finding::kDuplicateKey;
    if (sqlState == "23514") return finding::kCheck;
    if (sqlState == "22003") return finding::kOutOfRange;
    if (sqlState == "22007" || sqlState == "22008" || sqlState == "22009" || sqlState == "22015")
        return finding::kDateTime;
    if (sqlState == "22P02" || sqlState == "22021" || sqlState == "22P05" || sqlState == "22018")
        return finding::kNotConvertible;
    return finding::kRefused;
}

const char* conversionKind(const std::string& message) {
    // The phrases are checked in this order, so a text holding both counts as out of range, and a
    // text with neither as not convertible.
    if (message.find("out of range") != std::string::npos) return finding::kOutOfRange;
    if (message.find("date or time") != std::string::npos) return finding::kDateTime;
    return finding::kNotConvertible;
}

bool failureOfTheData(const std::exception_ptr& error) {
    // Rethrowing sorts the failure by its type; RunInterrupted and RunRefused must be caught
    // before RunError, their base, or a stop or a refusal would be listed as the data's.
    try {
        std::rethrow_exception(error);
    } catch (const RunInterrupted&) {
        return false;
    } catch (const RunRefused&) {
        return false;
    } catch (const RunError&) {
        return true;
    } catch (const db::WaitStopped&) {
        return false;
    } catch (const db::ServerSilent&) {
        return false;
    } catch (const db::ConnectError&) {
        return false;
    } catch (const db::DbError& e) {
        // Connection, resources, operator intervention, system and configuration
        // errors are the servers' trouble; an error without a state or number came
        // from the client's side of the connection.
        const std::string& state = e.sqlState();
        if (state.empty()) return e.number() != 0;
        const std::string cls = state.substr(0, 2);
        // Only the class, the first two characters, decides: 23505 gives 23 and is listed, while
        // 08006 gives 08 and ends the rehearsal.
        return cls != "08" && cls != "53" && cls != "57" && cls != "58" && cls != "F0";
    } catch (...) {
        return false;
    }
}

std::string problemsSummary(const Rehearsal& rehearsal, const std::string& table, size_t from) {
    std::string text;
    for (size_t i = from; i < rehearsal.problems.size(); ++i) {
        const Finding& f = rehearsal.problems[i];
        if (f.table != table) continue;
        if (!text.empty()) text += "；";
        text += f.kind;
        if (!f.column.empty()) text += " 字段[ " + f.column + " ]";
        if (!f.constraint.empty()) text += " 约束[ " + f.constraint + " ]";
        text += " " + std::to_string(f.rows) + " 行";
    }
    return "表[ " + table + " ]有目标数据库拒绝的数据：" + text + "。";
}

std::string exampleValue(const std::string& value, bool isNull) {
    if (isNull) return "NULL";
    // Cut at 200 characters, never inside a UTF-8 sequence.
    size_t chars = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        // Only bytes that are not continuation bytes count as characters; reaching the 201st lead
        // byte keeps the 200 characters before it and adds an ellipsis.
        if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80 && chars++ == 200)
            return value.substr(0, i) + "…";
    }
    return value;
}

}  // namespace engine
