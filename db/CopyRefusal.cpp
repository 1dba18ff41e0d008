#include "CopyRefusal.h"

#include <cctype>

namespace db {

namespace {

std::string field(const PGresult* result, int code) {
    const char* text = PQresultErrorField(result, code);
    return text ? text : "";
}

// Digits at the start of `text`, as a number; 0 when there are none.
int64_t leadingNumber(std::string_view text, size_t& length) {
    int64_t number = 0;
    length = 0;
    while (length < text.size() && std::isdigit(static_cast<unsigned char>(text[length])) &&
           number < (int64_t{1} << 56)) {
        number = number * 10 + (text[length] - '0');
        ++length;
    }
    return number;
}

// Bytes of the first `characters` UTF-8 characters of `text`.
size_t utf8Prefix(std::string_view text, size_t characters) {
    size_t at = 0;
    for (size_t n = 0; n < characters && at < text.size(); ++n) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

}  // namespace

std::optional<CopyPlace> copyPlaceOf(std::string_view context) {
    // The COPY's own line is the last of the context; lines before it come from
    // functions the row went through.
    while (!context.empty()) {
        size_t end = context.find('\n');
        std::string_view line = context.substr(0, end);
        context = end == std::string_view::npos ? std::string_view() : context.substr(end + 1);
        if (!line.starts_with("COPY ")) continue;
        for (size_t at = line.find(", line "); at != std::string_view::npos;
             at = line.find(", line ", at + 1)) {
            std::string_view rest = line.substr(at + 7);
            size_t digits = 0;
            const int64_t number = leadingNumber(rest, digits);
            if (digits == 0) continue;
            rest.remove_prefix(digits);
            if (!rest.empty() && rest[0] != ',' && rest[0] != ':') continue;
            CopyPlace place;
            place.line = number;
            if (rest.starts_with(", column ")) {
                rest.remove_prefix(9);
                place.column = std::string(rest.substr(0, rest.find(": ")));
            }
            return place;
        }
    }
    return std::nullopt;
}

std::optional<RowRefused> rowRefusalOf(const PGresult* result, const std::string& message) {
    if (!result) return std::nullopt;
    std::optional<CopyPlace> place = copyPlaceOf(field(result, PG_DIAG_CONTEXT));
    if (!place || place->line <= 0) return std::nullopt;
    std::string column = field(result, PG_DIAG_COLUMN_NAME);
    if (column.empty()) column = place->column;
    std::string reason = field(result, PG_DIAG_MESSAGE_PRIMARY);
    const std::string detail = field(result, PG_DIAG_MESSAGE_DETAIL);
    // "Failing row contains (...)" repeats the whole row: the start says enough.
    if (!detail.empty()) reason += "（" + detail.substr(0, utf8Prefix(detail, 300)) + "）";
    return RowRefused(message, field(result, PG_DIAG_SQLSTATE), place->line, std::move(column),
                      field(result, PG_DIAG_CONSTRAINT_NAME), std::move(reason));
}

}  // namespace db
