/*
 * Turns a parameterized RPC call into plain statement text by writing each parameter's literal
 * where its name appears. Parameter names come from the declaration in order, and names match
 * without case. An unnamed parameter takes the declared name at its position. An output parameter,
 * or a declared name with no value, throws SqlError 8178. The statement is then scanned so that
 * text inside quotes, brackets and comments is never substituted.
 */
#include "tds-testserver/ParameterBinding.h"

#include <cctype>
#include <utility>

#include "tds-testserver/AsciiText.h"
#include "tds-testserver/TdsError.h"

namespace tdsserver {
namespace {

bool nameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

std::string bindParameters(const std::string& statement, const std::string& declaration,
                           const std::vector<RpcParameter>& parameters) {
    std::vector<std::string> declared;
    for (std::size_t i = 0; i < declaration.size(); ++i) {
        // An '@' that follows a name character is inside another word, so it does not start a
        // declared name.
        if (declaration[i] != '@' || (i > 0 && nameChar(declaration[i - 1]))) continue;
        std::size_t e = i + 1;
        while (e < declaration.size() && nameChar(declaration[e])) ++e;
        declared.push_back(lowerAscii(declaration.substr(i, e - i)));
        i = e;
    }
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const RpcParameter& p = parameters[i];
        if (p.output)
            throw SqlError(8178,
                           "Output parameter '" + p.name + "' is not supported by this server.");
        std::string name = lowerAscii(p.name);
        // Positional binding: the third unnamed parameter takes the third declared name, and one
        // beyond the declared count keeps an empty name that matches nothing.
        if (name.empty() && i < declared.size()) name = declared[i];
        values.emplace_back(name, p.literal());
    }
    for (const std::string& name : declared) {
        bool given = false;
        for (const auto& v : values) given = given || v.first == name;
        if (!given)
            throw SqlError(8178, "The parameterized query '(" + declaration + ")" + statement +
                                     "' expects the parameter '" + name +
                                     "', which was not supplied.");
    }

    std::string out;
    for (std::size_t i = 0; i < statement.size();) {
        const char c = statement[i];
        // Literals, quoted names and comments are copied as they are.
        std::size_t end = i;
        if (c == '\'' || c == '"' || c == '[') {
            const char close = c == '[' ? ']' : c;
            end = statement.find(close, i + 1);
            // A doubled closing character is an escape, so in 'it''s' the search skips the pair
            // and ends at the final quote; an unclosed quote runs to the end of the statement.
            while (end != std::string::npos && end + 1 < statement.size() &&
                   statement[end + 1] == close)
                end = statement.find(close, end + 2);
            end = end == std::string::npos ? statement.size() : end + 1;
        } else if (statement.compare(i, 2, "--") == 0) {
            end = statement.find('\n', i);
            end = end == std::string::npos ? statement.size() : end;
        } else if (statement.compare(i, 2, "/*") == 0) {
            end = statement.find("*/", i + 2);
            end = end == std::string::npos ? statement.size() : end + 2;
        } else if (c == '@' && (i == 0 || !nameChar(statement[i - 1])) &&
                   statement.compare(i, 2, "@@") != 0) {
            std::size_t e = i + 1;
            while (e < statement.size() && nameChar(statement[e])) ++e;
            const std::string name = lowerAscii(statement.substr(i, e - i));
            // The first value with a matching name wins when names repeat; a name with no value,
            // such as a local variable, is copied unchanged below.
            for (const auto& v : values) {
                if (v.first == name) {
                    out += v.second;
                    i = e;
                    break;
                }
            }
            // After a substitution i has already moved past the name, so the copy step is skipped.
            if (i == e) continue;
            end = e;
        } else if (nameChar(c)) {
            end = i;
            while (end < statement.size() && nameChar(statement[end])) ++end;
        }
        // Any other character, such as punctuation or a space, is copied one at a time.
        if (end == i) end = i + 1;
        out.append(statement, i, end - i);
        i = end;
    }
    return out;
}

}  // namespace tdsserver
