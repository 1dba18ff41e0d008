#include "BinaryCopyFrame.h"

#include <cstdint>
#include <cstring>

#include "DbError.h"

namespace db {

namespace {

constexpr char kSignature[] = "PGCOPY\n\377\r\n";  // and its terminating zero byte
constexpr size_t kHeaderSize = 11 + 4 + 4;

}  // namespace

void appendBinaryCopyHeader(CopyBuffer& out) {
    out.append(std::string_view(kSignature, sizeof kSignature));  // ends with a zero byte
    out.appendBig(int32_t{0});                                    // flags
    out.appendBig(int32_t{0});                                    // header extension length
}

void appendBinaryTupleStart(size_t fields, CopyBuffer& out) {
    out.appendBig(static_cast<int16_t>(fields));
}

void appendBinaryCopyTrailer(CopyBuffer& out) { out.appendBig(int16_t{-1}); }

void BinaryCopyReader::feed(std::string_view data,
                            const std::function<void(const std::vector<BinaryField>&)>& onRow) {
    // Rows usually arrive one a message and are read in place; a row cut in two
    // waits in pending_ for the rest.
    std::string joined;
    if (!pending_.empty()) {
        joined.swap(pending_);
        joined.append(data);
        data = joined;
    }
    while (!data.empty()) {
        const size_t used = parseRow(data, onRow);
        if (used == 0) break;
        data.remove_prefix(used);
    }
    pending_.assign(data);
}

// Reads the header or one row (or the trailer) from the front of `data`; returns
// the bytes used, 0 when `data` holds less than that.
size_t BinaryCopyReader::parseRow(
    std::string_view data, const std::function<void(const std::vector<BinaryField>&)>& onRow) {
    if (ended_) throw DbError("binary COPY data after its trailer");
    if (!headerRead_) {
        if (data.size() < kHeaderSize) return 0;
        if (std::memcmp(data.data(), kSignature, sizeof kSignature) != 0)
            throw DbError("not binary COPY data");
        const int32_t extension = getBig<int32_t>(data.data() + 15);
        if (extension < 0) throw DbError("binary COPY header is damaged");
        if (data.size() < kHeaderSize + static_cast<size_t>(extension)) return 0;
        headerRead_ = true;
        return kHeaderSize + static_cast<size_t>(extension);
    }
    if (data.size() < 2) return 0;
    const int16_t count = getBig<int16_t>(data.data());
    if (count == -1) {
        ended_ = true;
        return 2;
    }
    if (count < 0) throw DbError("binary COPY row is damaged");
    fields_.resize(static_cast<size_t>(count));
    size_t at = 2;
    for (BinaryField& field : fields_) {
        if (data.size() < at + 4) return 0;
        const int32_t length = getBig<int32_t>(data.data() + at);
        at += 4;
        if (length < 0) {
            field = BinaryField{{}, true};
            continue;
        }
        if (data.size() < at + static_cast<size_t>(length)) return 0;
        field = BinaryField{data.substr(at, static_cast<size_t>(length)), false};
        at += static_cast<size_t>(length);
    }
    onRow(fields_);
    return at;
}

void BinaryCopyReader::finish() const {
    if (!ended_ || !pending_.empty()) throw DbError("binary COPY data ended inside a row");
}

}  // namespace db
