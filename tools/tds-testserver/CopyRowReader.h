#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

namespace tdsserver {

// Binary COPY data, message by message: the header, then rows of as many fields
// as the columns (a length of -1 for NULL), then the trailer. Malformed data
// throws SqlError.
class CopyRowReader {
public:
    explicit CopyRowReader(std::size_t columns) : fields_(columns), nulls_(columns, 0) {}

    // Takes the next row from the front of `data`; false when `data` holds no
    // further row. The fields point into `data`.
    bool next(std::string_view& data);
    std::string_view field(std::size_t c) const { return fields_[c]; }
    bool isNull(std::size_t c) const { return nulls_[c] != 0; }

private:
    std::vector<std::string_view> fields_;
    std::vector<char> nulls_;
    bool headerRead_ = false;
};

}  // namespace tdsserver
