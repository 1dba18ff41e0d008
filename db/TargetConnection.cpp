/*
 * Forwards the target connection's work to two PgConnection members: `pg` carries every statement
 * and COPY, while `reader` is opened only by copyOutBinaryTogether and closed with the main one.
 * open parses the connection string before opening `pg` and keeps it, so the second connection can
 * later be opened with the same parameters. Binary COPY output is decoded by a BinaryCopyReader
 * per stream, whose finish is called only after all data arrived.
 */
#include "TargetConnection.h"

#include "BinaryCopyFrame.h"
#include "ConnectionStrings.h"
#include "DbError.h"
#include "TargetConnectionImpl.h"

namespace db {

TargetConnection::TargetConnection() : impl_(std::make_unique<Impl>()) {}

TargetConnection::~TargetConnection() noexcept = default;

void TargetConnection::open(const std::string& connectionString) {
    // Closing first also closes the second connection, so it never outlives the string it was
    // opened with.
    close();
    // Stored before parsing, so connectionString() reports the string even when it fails to parse.
    connectionString_ = connectionString;
    ConnectionParams p;
    try {
        p = parsePgConnectionString(connectionString);
    } catch (const DbError& e) {
        // A malformed string is reported the same way as a refused login.
        throw ConnectError(e.what());
    }
    impl_->pg.open(p.server, p.port, p.user, p.password, p.database);
    // Runs only after pg.open returned; if the handler throws, the connection stays open.
    if (afterConnect_) afterConnect_();
}

void TargetConnection::close() noexcept {
    impl_->reader.close();
    impl_->pg.close();
}

void TargetConnection::setWaitLimits(const WaitLimits& limits) {
    impl_->pg.setWaitLimits(limits);
    // Both connections get the limits, so a wait on the reader is bounded like one on `pg`.
    impl_->reader.setWaitLimits(limits);
}

const WaitLimits& TargetConnection::waitLimits() const { return impl_->pg.waitLimits(); }

bool TargetConnection::isOpen() const { return impl_->pg.isOpen(); }

void TargetConnection::execute(const std::string& sql) { impl_->pg.exec(sql); }

void TargetConnection::settlePending() { impl_->pg.collectDeferred(); }

void TargetConnection::knowTable(unsigned int oid, const std::string& schema,
                                 const std::string& name, std::vector<int> keyAttnums) {
    impl_->pg.knowTable(oid, schema, name, std::move(keyAttnums));
}

void TargetConnection::copyOut(const std::string& sql,
                               const std::function<void(std::string_view row)>& onRow) {
    impl_->pg.copyOut(sql, onRow);
}

void TargetConnection::copyOutBinary(
    const std::string& sql, const std::function<void(const std::vector<BinaryField>& row)>& onRow) {
    BinaryCopyReader reader;
    impl_->pg.copyOutData(sql, [&](std::string_view data) { reader.feed(data, onRow); });
    // Called once, after copyOutData delivered the last piece of data.
    reader.finish();
}

void TargetConnection::copyOutBinaryTogether(
    const std::string& first, const std::string& second,
    const std::function<void(const std::vector<BinaryField>& row)>& onRow) {
    // Reports a closed main connection through failConnection before any second connection is
    // opened.
    if (!impl_->pg.isOpen()) impl_->pg.failConnection();
    if (!impl_->reader.isOpen()) {
        // The reader reuses the stored string, so it reaches the same server and database as `pg`.
        const ConnectionParams p = parsePgConnectionString(connectionString_);
        impl_->reader.open(p.server, p.port, p.user, p.password, p.database);
    }
    // One decoder per stream, indexed by the stream number the callback receives, so bytes of the
    // two streams never mix.
    BinaryCopyReader readers[2];
    PgConnection::copyOutTogether(
        impl_->pg, first, impl_->reader, second,
        [&](int stream, std::string_view data) { readers[stream].feed(data, onRow); });
    readers[0].finish();
    readers[1].finish();
}

TargetConnection::Impl& TargetConnection::impl() { return *impl_; }

}  // namespace db
