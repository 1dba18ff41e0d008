/*
 * Converts Values to text and to integers, compares them, and shapes them for messages. toText and
 * toInteger switch on the kind. Decimals go through DecimalText, so equal numbers written
 * differently give the same text and compare equal. toInteger raises ConversionError through
 * notAnInteger, with the caller's label and the text that failed.
 */
#include "Value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "DbError.h"
#include "DecimalText.h"
#include "ValueText.h"

namespace db {

namespace {

// Builds a message of the form: value is not an integer: <what>, value "<shown>". An empty `what`
// leaves out the label.
[[noreturn]] void notAnInteger(std::string_view what, const std::string& shown) {
    std::string message = "value is not an integer";
    if (!what.empty()) message += ": " + std::string(what);
    message += ", value \"" + shown + "\"";
    throw ConversionError(message);
}

}  // namespace

std::string Value::toText() const {
    switch (kind_) {
        case Kind::Null:
            return {};
        case Kind::Bool:
            return int_ ? "True" : "False";
        case Kind::Int:
            return std::to_string(int_);
        case Kind::Float: {
            std::string out;
            appendFloatText(float_, out);
            return out;
        }
        case Kind::Decimal: {
            // Decimal text that cannot be parsed is returned as stored rather than failing.
            auto parsed = DecimalText::parse(text_);
            return parsed ? parsed->normalized() : text_;
        }
        case Kind::DateTime:
        case Kind::Text:
        case Kind::Binary:
            return text_;
    }
    return text_;
}

int64_t Value::toInteger(std::string_view what) const {
    switch (kind_) {
        case Kind::Null:
            return 0;
        case Kind::Bool:
        case Kind::Int:
            return int_;
        case Kind::Float: {
            // Half to even, as a float-to-integer cast rounds.
            double r = std::nearbyint(float_);
            // The limits are -2^63 and 2^63 as doubles. 2^63 itself is excluded because it is one
            // past the largest int64_t, so the cast below stays in range. NaN and the infinities
            // fail the isfinite test.
            if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0)
                notAnInteger(what, toText());
            return static_cast<int64_t>(r);
        }
        case Kind::Decimal: {
            auto parsed = DecimalText::parse(text_);
            if (!parsed) notAnInteger(what, text_);
            // roundToInteger returns nothing when the decimal does not fit, and that is reported
            // the same way as unreadable text.
            auto rounded = parsed->roundToInteger();
            if (!rounded) notAnInteger(what, text_);
            return *rounded;
        }
        case Kind::Text: {
            // Only plain integer text passes: "  42 " gives 42, but "4.0" throws.
            auto parsed = parseIntegerText(text_);
            if (!parsed) notAnInteger(what, text_);
            return *parsed;
        }
        case Kind::DateTime:
        // These kinds never convert, whatever their content.
        case Kind::Binary:
            notAnInteger(what, text_);
    }
    return 0;
}

bool operator==(const Value& a, const Value& b) {
    using Kind = Value::Kind;
    auto numeric = [](Kind k) { return k == Kind::Int || k == Kind::Decimal; };
    // Across kinds, only Int and Decimal are compared: Int 5 equals a Decimal whose normalized
    // form matches that of "5". Bool 1 and Int 1 are unequal.
    if (a.kind_ != b.kind_) {
        if (!numeric(a.kind_) || !numeric(b.kind_)) return false;
        auto x = DecimalText::parse(a.toText());
        auto y = DecimalText::parse(b.toText());
        return x && y && x->normalized() == y->normalized();
    }
    switch (a.kind_) {
        case Kind::Null:
            return true;
        case Kind::Bool:
        case Kind::Int:
            return a.int_ == b.int_;
        case Kind::Float:
            // This is a plain double comparison, so a NaN is unequal even to itself.
            return a.float_ == b.float_;
        case Kind::Decimal: {
            // Identical text is equal without parsing; otherwise the normalized forms are
            // compared.
            if (a.text_ == b.text_) return true;
            auto x = DecimalText::parse(a.text_);
            auto y = DecimalText::parse(b.text_);
            return x && y && x->normalized() == y->normalized();
        }
        case Kind::DateTime:
        case Kind::Text:
        case Kind::Binary:
            return a.text_ == b.text_;
    }
    return false;
}

std::string messageValue(const Value& value, size_t limit) {
    if (value.isNull()) return "NULL";
    std::string text;
    if (value.kind() == Value::Kind::Binary) {
        text = "\\x";
        // Each byte becomes two hex digits, so limit/2 + 1 bytes are enough to pass the limit and
        // trigger the cut; a longer binary is never hexed in full.
        appendHex(std::string_view(value.bytes()).substr(0, limit / 2 + 1), text);
    } else {
        text = value.toText();
    }
    // The first `limit` characters; a UTF-8 character is never cut in two.
    size_t at = 0;
    // n counts characters: each step moves past one lead byte and then past its continuation bytes
    // (10xxxxxx), so "é", which is two bytes, counts once.
    for (size_t n = 0; n < limit && at < text.size(); ++n) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    // The ellipsis is added only when text remains after the cut.
    if (at < text.size()) text = text.substr(0, at) + "…";
    return text;
}

}  // namespace db
