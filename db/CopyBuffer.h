#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "BigEndian.h"

namespace db {

// A growing byte buffer written through raw pointers: a row of small fixed-size
// fields costs no library call per field. Keeps its memory across clear().
class CopyBuffer {
public:
    void clear() { size_ = 0; }
    // `n` more bytes at the end, for the caller to fill.
    char* extend(size_t n) {
        if (capacity_ - size_ < n) grow(n);
        char* p = data_.get() + size_;
        size_ += n;
        return p;
    }
    void shrink(size_t size) { size_ = size; }
    void append(std::string_view bytes);
    // An integer in network byte order.
    template <typename T>
    void appendBig(T value) {
        putBig(value, extend(sizeof(T)));
    }
    std::string_view view() const { return {data_.get(), size_}; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // Gives the memory back, for after a batch of large rows.
    void release();

private:
    void grow(size_t n);

    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace db
