#include "CopyVerifier.h"

#include "RunError.h"
#include "db/RowReader.h"
#include "db/TargetConnection.h"

namespace engine {

CopyVerifier::CopyVerifier(std::string table, const std::vector<db::Column>& targetColumns,
                           const std::vector<bool>& sent,
                           const std::vector<std::string>& keyColumns)
    : table_(std::move(table)),
      columns_(targetColumns, sent, keyColumns),
      stored_(table_, columns_),
      textHasher_(columns_),
      sent_(std::in_place, columns_.size()),
      existingRaw_(columns_.size()),
      existingText_(columns_.size()),
      hashes_(columns_.size(), 0) {
    bool exact = true;
    for (const db::PgType* type : columns_.types) exact = exact && type->binaryExact;
    if (exact) rawHasher_ = std::make_unique<RawHasher>(columns_);
}

void CopyVerifier::addSentRow(const db::RowReader& row) {
    ++rowsSent_;
    if (!sent_) return;
    if (!hasher().hashSent(row, hashes_)) {
        // A value in an unusual spelling: the sent rows are hashed again, in
        // their text forms, when the table is verified.
        rawHasher_.reset();
        sent_.reset();
        return;
    }
    sent_->addRow(columns_.keyOf(hashes_), hashes_);
}

void CopyVerifier::addExistingRows(db::TargetConnection& target) {
    if (columns_.empty()) return;
    // In both forms: a table hashed in binary may yet have to be compared as text.
    existingRows_ = 0;
    for (RowHasher* hasher :
         {static_cast<RowHasher*>(rawHasher_.get()), static_cast<RowHasher*>(&textHasher_)}) {
        if (!hasher) continue;
        TableFingerprint& fingerprint = hasher == &textHasher_ ? existingText_ : existingRaw_;
        int64_t rows = 0;
        stored_.read(target, *hasher, [&](const std::vector<uint64_t>& hashes) {
            fingerprint.addRow(columns_.keyOf(hashes), hashes);
            ++rows;
        });
        existingRows_ = rows;
    }
}

CopyVerifier::Outcome CopyVerifier::verify(db::TargetConnection& target, const Replay& replay) {
    Outcome outcome;
    if (columns_.empty()) return outcome;
    if (!sent_) {
        if (!replay) throw RunError("the rows sent to table " + table_ + " cannot be read again");
        sent_.emplace(columns_.size());
        replay([&](const db::RowReader& row) {
            hasher().hashSent(row, hashes_);
            sent_->addRow(columns_.keyOf(hashes_), hashes_);
        });
    }
    sent_->add(rawHasher_ ? existingRaw_ : existingText_);
    TableFingerprint stored(columns_.size());
    const StoredRows::OnRow addStored = [&](const std::vector<uint64_t>& hashes) {
        stored.addRow(columns_.keyOf(hashes), hashes);
        // The read-back is a safe point too: the copy is whole, and a table left
        // unchecked is copied again when the run resumes.
        if (++outcome.storedRows % kRowsPerStopCheck == 0 && stopCheck_) stopCheck_();
    };
    // A page holds a row at least: fewer rows than that many pages are read whole
    // without asking the table's size.
    const bool mayBeLarge = rowsSent_ + existingRows_ >= twoHalvesFromPages_;
    if (!mayBeLarge || !stored_.readInHalves(target, twoHalvesFromPages_, hasher(), addStored,
                                             beforeSecondConnection_))
        stored_.read(target, hasher(), addStored);
    const std::vector<size_t> differing = sent_->differing(stored);
    // A row-count difference fails the table; the columns are only looked at when
    // every row arrived.
    if (!differing.empty() && outcome.storedRows == rowsSent_ + existingRows_ && replay)
        outcome.changed =
            findChangedColumns(target, stored_, hasher(), columns_, replay, differing);
    return outcome;
}

}  // namespace engine
