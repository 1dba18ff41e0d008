/*
 * Turns one field of a text-format PostgreSQL result into a Value, with the conversion chosen by
 * the type class from PgType. Integers and floats that do not parse become 0. Bytea is decoded
 * from hex, or else by libpq's unescaping. Money keeps only its sign, digits and point.
 */
#include "PgTextDecode.h"

#include <libpq-fe.h>

#include "ValueText.h"

namespace db {

namespace {

void decodeBytea(std::string_view text, Value& out) {
    std::string& bytes = out.mutableBytes(Value::Kind::Binary);
    // Hex format: "\x0aff" reserves (6-2)/2 = 2 bytes and yields 0x0a and 0xff; the i + 1 bound
    // drops a lone trailing digit.
    if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x') {
        bytes.reserve((text.size() - 2) / 2);
        for (size_t i = 2; i + 1 < text.size(); i += 2)
            bytes += static_cast<char>(hexDigitValue(text[i]) * 16 + hexDigitValue(text[i + 1]));
        return;
    }
    // The older escape format, should a server be set to it.
    size_t length = 0;
    // PQunescapeBytea reads a NUL-terminated string, which a string_view does not promise, so the
    // text is copied first.
    std::string copy(text);
    unsigned char* raw =
        PQunescapeBytea(reinterpret_cast<const unsigned char*>(copy.c_str()), &length);
    // A null return leaves the bytes untouched instead of failing.
    if (raw) {
        bytes.assign(reinterpret_cast<const char*>(raw), length);
        PQfreemem(raw);
    }
}

// Money comes formatted by the server's lc_monetary ("$1,234.56", "-$0.50").
void decodeMoney(std::string_view text, Value& out) {
    std::string& digits = out.mutableBytes(Value::Kind::Decimal);
    // A minus sign or an opening parenthesis marks a negative amount, so "($0.50)" becomes
    // "-0.50"; symbols and grouping commas are dropped, so "$1,234.56" becomes "1234.56".
    bool negative =
        text.find('-') != std::string_view::npos || text.find('(') != std::string_view::npos;
    if (negative) digits += '-';
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == '.') digits += c;
    }
}

}  // namespace

void decodePgText(std::string_view text, PgTypeClass type, Value& out) {
    switch (type) {
        case PgTypeClass::Bool:
            // Only a leading 't' reads as true; empty text is false.
            out.setBool(!text.empty() && text[0] == 't');
            return;
        case PgTypeClass::Int2:
        case PgTypeClass::Int4:
        case PgTypeClass::Int8:
            out.setInt(parseIntegerText(text).value_or(0));
            return;
        case PgTypeClass::Float4:
        case PgTypeClass::Float8:
            out.setFloat(parseFloatText(text).value_or(0));
            return;
        case PgTypeClass::Numeric:
            out.setDecimal(text);
            return;
        case PgTypeClass::Money:
            decodeMoney(text, out);
            return;
        case PgTypeClass::DateTime:
            out.setDateTime(text);
            return;
        case PgTypeClass::Bytea:
            decodeBytea(text, out);
            return;
        case PgTypeClass::Text:
        case PgTypeClass::Uuid:
        case PgTypeClass::Other:
            out.setText(text);
            return;
    }
}

}  // namespace db
