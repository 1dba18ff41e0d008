/*
 * Out-of-line growth, appending and release for CopyBuffer, whose memory is reallocated only when
 * extend() runs short.
 */
#include "CopyBuffer.h"

namespace db {

void CopyBuffer::append(std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(extend(bytes.size()), bytes.data(), bytes.size());
}

void CopyBuffer::grow(size_t n) {
    // Doubles from at least 4096 until `n` more bytes fit: size 4000 and n 200 give 8192; only the
    // used bytes are copied over.
    size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
    while (capacity - size_ < n) capacity *= 2;
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

void CopyBuffer::release() {
    data_.reset();
    size_ = 0;
    capacity_ = 0;
}

}  // namespace db
