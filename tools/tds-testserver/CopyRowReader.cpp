/*
 * Reads the PostgreSQL binary COPY format one row per call, and checks the header on the first
 * call. Each row's fields become views into the caller's buffer, which must stay unchanged while
 * they are read. Any size or count mismatch throws SqlError 50000 with the row left unconsumed.
 */
#include "tds-testserver/CopyRowReader.h"

#include <cstdint>

#include "tds-testserver/TdsError.h"

namespace tdsserver {

namespace {

std::uint32_t be32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

std::uint16_t be16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}

}  // namespace

bool CopyRowReader::next(std::string_view& data) {
    if (!headerRead_) {
        // With its terminating NUL the literal holds the full 11-byte signature, and the compare
        // below includes that NUL.
        static constexpr char kSignature[] = "PGCOPY\n\377\r\n";
        // The 19 bytes are the signature, a 4-byte flags word that is not checked, and the 4-byte
        // header extension length at offset 15.
        if (data.size() < 19 || data.compare(0, 11, std::string_view(kSignature, 11)) != 0)
            throw SqlError(50000, "the rows came back as unreadable COPY data");
        const std::uint32_t extension = be32(data.data() + 15);
        if (data.size() < 19 + std::size_t{extension})
            throw SqlError(50000, "the rows came back as unreadable COPY data");
        data.remove_prefix(19 + extension);
        headerRead_ = true;
    }
    // With fewer than 2 bytes left, data is returned untouched.
    if (data.size() < 2) return false;
    const auto count = static_cast<std::int16_t>(be16(data.data()));
    // A field count of -1 is the trailer; data is emptied so later calls also return false.
    if (count == -1) {
        data = {};
        return false;
    }
    if (count != static_cast<std::int16_t>(fields_.size()))
        throw SqlError(50000, "a row of the COPY data has the wrong number of fields");
    std::size_t at = 2;
    for (std::size_t c = 0; c < fields_.size(); ++c) {
        if (data.size() < at + 4) throw SqlError(50000, "a row of the COPY data is cut");
        const auto length = static_cast<std::int32_t>(be32(data.data() + at));
        at += 4;
        nulls_[c] = length < 0;
        if (length < 0) {
            fields_[c] = std::string_view();
            continue;
        }
        // at + 4 <= size was checked just above, so this subtraction cannot wrap.
        if (data.size() - at < static_cast<std::size_t>(length))
            throw SqlError(50000, "a row of the COPY data is cut");
        fields_[c] = data.substr(at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
    }
    data.remove_prefix(at);
    return true;
}

}  // namespace tdsserver
