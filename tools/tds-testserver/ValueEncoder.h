#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tds-testserver/ColumnPlan.h"
#include "tds-testserver/TextEncoder.h"

namespace tdsserver {

// Turns PostgreSQL text-format values into TDS row values. A value that the
// declared column cannot hold exactly throws SqlError rather than going out wrong.
// One per session (it owns converters).
class ValueEncoder {
public:
    // Append one value in its TDS form (length prefix included) to out; a
    // value that cannot be sent leaves out unchanged and throws.
    void appendNull(std::string& out, const ColumnPlan& column) const;
    void append(std::string& out, const ColumnPlan& column, std::string_view text);
    // The same from PostgreSQL's binary form, for columns of binaryReadable types.
    void appendBinary(std::string& out, const ColumnPlan& column, std::string_view bytes);
    // True when every column may be fetched in binary form: the values then
    // come out byte for byte as from their text form.
    static bool binaryReadable(const std::vector<ColumnPlan>& columns) noexcept;

    std::string encode(const ColumnPlan& column, std::string_view text) {
        std::string out;
        append(out, column, text);
        return out;
    }

private:
    // False (nothing written) for a value the text way must take.
    bool appendBinaryFast(std::string& out, const ColumnPlan& column, std::string_view bytes);
    void appendValue(std::string& out, const ColumnPlan& column, std::string_view text);
    // raw: a binary value given as its bytes rather than as bytea text.
    void appendShort(std::string& out, const ColumnPlan& column, std::string_view text,
                     bool raw = false);
    void appendLong(std::string& out, TdsType type, std::string_view text, bool raw = false);
    // The bytes of a string or binary value as the column type sends them.
    void appendData(std::string& out, TdsType type, std::string_view text, bool raw);

    TextEncoder text_;
};

}  // namespace tdsserver
