/*
 * Forwards a stream's calls to its connection only while that connection still counts the COPY
 * open under the stream's serial. Once it no longer does, each call does nothing.
 */
#include "CopyStream.h"

#include <utility>

#include "PgConnection.h"

namespace db {

CopyStream::CopyStream(CopyStream&& other) noexcept
    : pg_(std::exchange(other.pg_, nullptr)), serial_(std::exchange(other.serial_, 0)) {}

CopyStream& CopyStream::operator=(CopyStream&& other) noexcept {
    if (this != &other) {
        // The COPY this stream held is let go before the other stream's COPY is taken over, so no
        // serial is left claimed by nobody.
        release();
        pg_ = std::exchange(other.pg_, nullptr);
        serial_ = std::exchange(other.serial_, 0);
    }
    return *this;
}

bool CopyStream::isOpen() const { return pg_ && pg_->copyOpenFor(serial_); }

void CopyStream::addBatch() {
    if (isOpen()) pg_->addBatchToOpenCopy();
}

bool CopyStream::serverSpoke() const { return isOpen() && pg_->serverSpokeDuringCopy(); }

void CopyStream::abort(const char* reason) noexcept {
    if (isOpen()) pg_->abortOpenCopy(reason);
    pg_ = nullptr;
    serial_ = 0;
}

void CopyStream::release() noexcept {
    if (pg_) pg_->releaseOpenCopy(serial_);
    pg_ = nullptr;
    serial_ = 0;
}

}  // namespace db
