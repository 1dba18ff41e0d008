#pragma once

#include <cstdint>

namespace db {

class PgConnection;

// A COPY FROM STDIN kept open across batches, so that the server starts one
// statement for many of them; PgConnection::startOpenCopy() gives it. Move-only:
// the COPY is open for it until the connection ends it, at its next statement
// or collectDeferred(), never sending a statement into it. Going away lets go
// of the COPY without a word to the server, so that a connection closed after
// it stores none of its rows, and one used again stores them first.
class CopyStream {
public:
    CopyStream() = default;
    ~CopyStream() noexcept { release(); }
    CopyStream(CopyStream&& other) noexcept;
    CopyStream& operator=(CopyStream&& other) noexcept;
    CopyStream(const CopyStream&) = delete;
    CopyStream& operator=(const CopyStream&) = delete;

    // True while its COPY is still open: the connection has not ended it.
    bool isOpen() const;
    // One more batch was sent into the COPY; a refusal then fails them all
    // (SpannedCopyError).
    void addBatch();
    // True when the server has sent something while the COPY is open: in
    // practice, its refusal.
    bool serverSpoke() const;
    // Aborts the COPY with `reason`; none of its rows is stored.
    void abort(const char* reason) noexcept;

private:
    friend class PgConnection;
    CopyStream(PgConnection& connection, std::uint64_t serial)
        : pg_(&connection), serial_(serial) {}
    // Lets go of the COPY: it stays open until the connection ends it as above.
    void release() noexcept;

    PgConnection* pg_ = nullptr;
    // Tells this COPY from a later one on the same connection.
    std::uint64_t serial_ = 0;
};

}  // namespace db
