/*
 * Packs one file into a backup archive and unpacks or tests one. Zip checks the header texts, has
 * CheckTarget open a temporary output, writes the header raw and compresses the input through a
 * ScramblingStream; floppy output is then cut into volumes by FileSplit. UnZip and Test read
 * through openArchive and inflatePayload, after combineVolumes has joined split volumes into a
 * private temporary file. The members input_, output_, joined_, sources_ and reason_ belong to the
 * operation in progress, and the streams are released through releaseStreams before a result is
 * returned or an exception is rethrown.
 */
#include "archive/TQXZip.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

#include "archive/ArchiveError.h"
#include "archive/BufferedOutputStream.h"
#include "archive/ScramblingStream.h"
#include "archive/TCompressionStream.h"
#include "archive/TDecompressionStream.h"
#include "archive/TSplitFileHeader.h"
#include "archive/VolumeMedia.h"
#include "archive/ZlibError.h"
#include "core/Cp936.h"
#include "core/MessageBox.h"
#include "core/TextError.h"

namespace archive {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCaption = "QXZip";
constexpr const char* kSameFileMessage = "源文件不能和目标文件文件名相同。";

// Errors are swallowed, so a path whose existence cannot be checked counts as absent.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Removing a path that does not exist is not an error for fs::remove, so this returns true then as
// well.
bool removeFile(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
    return !ec;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// Only the file-name part of the target is shown, and "\r" starts the question's second line.
std::string overwriteQuestion(const std::string& target) {
    return "目标文件 : " + fs::path(target).filename().string() + " 已经存在。" + "\r" +
           "目标文件的所有数据将会丢失。是否继续？";
}

// Why an existing `target` cannot be replaced by a new file; empty when it can.
std::string whyNotReplaceable(const std::string& target) {
    struct stat info {};
    // A target that cannot be stat-ed is not refused here.
    if (::stat(target.c_str(), &info) != 0) return {};
    // Renaming over a device or a directory would be far worse than refusing.
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    // A target that cannot be opened for reading is not refused here either; only a lock held
    // elsewhere is.
    const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string why;
    // Other flock errors pass, and closing the descriptor drops the lock this call may have taken.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        why = "it is in use by another process";
    ::close(fd);
    return why;
}

// Where an unpacking goes when only its size matters.
class CountingStream final : public Stream {
public:
    // Reading is refused: the stream only receives data.
    std::int64_t Read(void*, std::int64_t) override {
        throw StreamError("A counting stream cannot be read");
    }
    // Bytes are counted and dropped, so a full unpacking needs no disk space.
    std::int64_t Write(const void*, std::int64_t count) override {
        written_ += count;
        return count;
    }
    // Only the query "offset 0 from Current" is answered, with the count so far; any real move is
    // refused.
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
        if (offset != 0 || origin != SeekOrigin::Current)
            throw StreamError("A counting stream cannot be positioned");
        return written_;
    }

private:
    std::int64_t written_ = 0;
};

}  // namespace

TQXZip::TQXZip(core::MessageBox& messageBox, VolumeMedia* media)
    : messageBox_(messageBox), media_(media) {}

TQXZip::~TQXZip() = default;

// A value outside the four listed cases leaves level_ as it was.
void TQXZip::SetCompressType(TCompressType type) {
    switch (type) {
        case TCompressType::ctNone:
            level_ = TCompressionLevel::clNone;
            break;
        case TCompressType::ctNormal:
            level_ = TCompressionLevel::clDefault;
            break;
        case TCompressType::ctFastest:
            level_ = TCompressionLevel::clFastest;
            break;
        case TCompressType::ctMaximize:
            level_ = TCompressionLevel::clMax;
            break;
    }
}

void TQXZip::MsgBox(const std::string& text) {
    messageBox_.show(kCaption, text, core::MessageIcon::Information, core::MessageButtons::Ok);
}

// Any answer other than Yes, including closing the box, counts as No.
bool TQXZip::Confirm(const std::string& text) {
    return messageBox_.show(kCaption, text, core::MessageIcon::None, core::MessageButtons::YesNo) ==
           core::MessageAnswer::Yes;
}

// Any answer other than OK counts as a cancel.
bool TQXZip::Prompt(const std::string& text) {
    return messageBox_.show(kCaption, text, core::MessageIcon::None,
                            core::MessageButtons::OkCancel) == core::MessageAnswer::Ok;
}

// The input is closed first, the output is dropped while uncommitted, and the joined volumes go
// last; being noexcept, it can run inside the catch blocks before a rethrow.
void TQXZip::releaseStreams() noexcept {
    input_.reset();
    output_.reset();  // removes an output that was not committed
    joined_.reset();
}

// Overwrites any earlier reason and returns false, so callers can write "return refuse(...)".
bool TQXZip::refuse(const std::string& reason) {
    reason_ = reason;
    return false;
}

std::string TQXZip::GetTempFileName() const {
    // The joined volumes take precedence; output_ is a private file only for floppy output, since
    // hard-disk output is created beside its target.
    if (joined_) return joined_->Path();
    if (output_ && OutDiskType == TOutDiskType::odtFloppy) return output_->Path();
    return {};
}

void TQXZip::InitFileHeaderInfo() {
    // Zip and openArchive both call this just before building a ScramblingStream, so packing and
    // unpacking start the generator from its seed; when unpacking, the header fields set here are
    // then overwritten by the bytes read.
    generator_.Seed();
    header_.SetIdentification();
    header_.SetProductVersion(core::toCp936(ProductVersion));
    header_.SetAccountCode(core::toCp936(AccountCode));
    header_.SetAccountName(core::toCp936(AccountName));
}

void TQXZip::checkHeaderTexts() const {
    // The three texts are tried in order, and the first that fails names itself in the error.
    const std::pair<const char*, const std::string*> texts[] = {
        {"product version", &ProductVersion},
        {"account code", &AccountCode},
        {"account name", &AccountName}};
    for (const auto& [what, text] : texts) {
        try {
            // The converted text is discarded: only whether conversion throws matters.
            core::toCp936(*text);
        } catch (const core::TextError&) {
            throw ArchiveError(std::string("The ") + what + " " + inQuotes(*text) +
                               " cannot be stored in an archive: it has a character outside "
                               "code page 936");
        }
    }
}

bool TQXZip::IsSplitFile(const std::string& fileName) const {
    std::array<std::uint8_t, 1 + TSplitFileHeader::kIdentification.size()> start{};
    std::int64_t n = 0;
    try {
        FileStream file(fileName, FileMode::OpenRead);
        // n may be shorter than the array, and HasIdentification is given only the bytes actually
        // read.
        n = file.Read(start.data(), start.size());
    } catch (const StreamError&) {
        // A file that cannot be opened counts as not split, so UnZip takes unpackArchive, whose
        // openArchive raises the reason.
        return false;  // unpacking will report why the file cannot be read
    }
    return TSplitFileHeader::HasIdentification(start.data(), static_cast<std::size_t>(n));
}

std::string TQXZip::floppyTarget() const {
    const std::string drive = media_ != nullptr ? media_->Directory(FloppyDriver) : std::string();
    // Without media the drive is empty, and a path of "" joined with "x.qx" gives just "x.qx".
    return (fs::path(drive) / fs::path(OutFileName).filename()).string();
}

bool TQXZip::isSource(const std::string& path) const {
    // Identities, not texts, are compared; a path that does not exist yields nothing and so is
    // never a source.
    const auto target = FileIdentity::OfPath(path);
    if (!target) return false;
    // InFileName is checked directly because Zip never fills sources_; only openArchive and
    // gatherVolumes add to it.
    if (FileIdentity::OfPath(InFileName) == target) return true;
    return std::find(sources_.begin(), sources_.end(), *target) != sources_.end();
}

bool TQXZip::CheckTarget() {
    // Any output left from an earlier call is dropped before the new target is judged.
    output_.reset();
    const bool floppy = OutDiskType == TOutDiskType::odtFloppy;
    // Texts alone do not decide: two spellings, or a link, may name one file.
    const std::string target = floppy ? floppyTarget() : OutFileName;
    if (isSource(target)) {
        MsgBox(kSameFileMessage);
        return refuse(inQuotes(InFileName) + " and " + inQuotes(target) +
                      " are the same file; nothing was written");
    }
    // Floppy output is asked about volume by volume when it is cut (FileSplit).
    if (!floppy && fileExists(target)) {
        if (!Confirm(overwriteQuestion(target)))
            return refuse(inQuotes(target) + " exists and replacing it was not confirmed");
        if (const std::string why = whyNotReplaceable(target); !why.empty()) {
            MsgBox("删除目标文件时出现错误。");
            return refuse("Cannot replace " + inQuotes(target) + ": " + why);
        }
    }
    try {
        // Hard-disk output is created beside its target; floppy output goes to a private file that
        // FileSplit cuts up and deletes.
        output_ = floppy ? TemporaryFile::Private("QXDatas") : TemporaryFile::Beside(target);
    } catch (const std::exception& e) {
        MsgBox(e.what());
        output_.reset();
        return refuse(e.what());
    }
    return true;
}

void TQXZip::CompressStream(Stream& source, Stream& destination) {
    auto compression = std::make_unique<TCompressionStream>(level_, destination);
    compression->CopyFrom(source, 0);
    compression->Finish();
}

bool TQXZip::inflateInto(Stream& destination, Stream& source, std::int64_t& delivered) {
    // Position 0 of the scrambled payload is the first byte after the header, since the header was
    // read or written before it was wrapped.
    source.SetPosition(0);
    auto decompression = std::make_unique<TDecompressionStream>(source);
    delivered = 0;
    for (;;) {
        const std::int64_t n =
            decompression->Read(decompressionBuffer_.data(), decompressionBuffer_.size());
        // A read of 0 ends the loop whether the zlib stream ended or its source ran dry;
        // StreamEnded tells the two apart.
        if (n == 0) break;
        destination.WriteBuffer(decompressionBuffer_.data(), n);
        delivered += n;
    }
    return decompression->StreamEnded();
}

bool TQXZip::Zip(const std::string& inFile, const std::string& outFile,
                 const std::string& productVersion, const std::string& accountCode,
                 const std::string& accountName) {
    InFileName = inFile;
    OutFileName = outFile;
    SetCompressType(TCompressType::ctNormal);
    // The first character, upper-cased, decides: "a:\\data.qx" gives floppy output on drive A,
    // "b:..." drive B, and an empty name gives '\0' and hard-disk output.
    const char drive =
        outFile.empty() ? '\0'
                        : static_cast<char>(std::toupper(static_cast<unsigned char>(outFile[0])));
    OutDiskType = drive == 'A' || drive == 'B' ? TOutDiskType::odtFloppy : TOutDiskType::odtHard;
    FloppyDriver = drive == 'A' ? TFloppyDriver::fdA : TFloppyDriver::fdB;
    ProductVersion = productVersion;
    AccountCode = accountCode;
    AccountName = accountName;
    return Zip();
}

bool TQXZip::Zip() {
    reason_.clear();
    sources_.clear();
    // Before the overwrite question: a header that cannot be written makes it moot.
    checkHeaderTexts();
    if (!CheckTarget()) return false;
    bool complete = true;
    try {
        // The input is opened only after the target passed, and a failure to open it raises with
        // output_ still uncommitted.
        input_ = std::make_unique<FileStream>(InFileName, FileMode::OpenRead);
        FileStream& output = output_->Stream();
        InitFileHeaderInfo();
        // The header is written unscrambled; only the compressed payload after it passes through
        // the scrambler.
        output.WriteBuffer(header_.bytes.data(), TQXProductInfo::kSize);
        ScramblingStream payload(output, generator_);
        CompressStream(*input_, payload);
        // The input is closed before FileSplit so it is not held open during the disk prompts.
        input_.reset();
        if (OutDiskType == TOutDiskType::odtFloppy) {
            // Closed, not committed: FileSplit reopens it by path, cuts it into volumes and
            // deletes it.
            output_->Close();
            complete = FileSplit(output_->Path(), floppyTarget());
        } else {
            output_->Commit();
        }
    } catch (...) {
        releaseStreams();
        throw;
    }
    releaseStreams();
    return complete;
}

bool TQXZip::UnZip(const std::string& inFile, const std::string& outFile,
                   const std::string& productVersion) {
    InFileName = inFile;
    OutFileName = outFile;
    SetCompressType(TCompressType::ctNormal);
    // Unpacking always writes to the hard disk, whatever the properties held before.
    OutDiskType = TOutDiskType::odtHard;
    ProductVersion = productVersion;
    return UnZip();
}

bool TQXZip::UnZip() {
    reason_.clear();
    sources_.clear();
    missingVolume_.clear();
    // Kept before InFileName can be replaced by the joined temporary file, so messages name the
    // file the caller gave.
    archiveName_ = InFileName;
    if (OutDiskType == TOutDiskType::odtFloppy) {
        MsgBox("本功能不能解压缩文件到软盘。");
        return refuse("Unpacking onto a floppy disk is not supported");
    }
    if (IsSplitFile(InFileName)) return FileCombine(InFileName, OutFileName);
    return unpackArchive();
}

std::optional<std::int64_t> TQXZip::Test(const std::string& inFile) {
    reason_.clear();
    sources_.clear();
    missingVolume_.clear();
    InFileName = inFile;
    archiveName_ = inFile;
    // A split archive is joined first and read through from the temporary file; a plain one is
    // read in place.
    const bool read = IsSplitFile(inFile) ? combineVolumes(inFile, [this] { return readThrough(); })
                                          : readThrough();
    if (!read) return std::nullopt;
    return unpackedSize_;
}

std::string TQXZip::archiveDescription() const {
    // joined_ is set only while combined volumes are being read, so those messages name the first
    // volume.
    return joined_ ? "The split archive starting with " + inQuotes(archiveName_)
                   : "The archive " + inQuotes(archiveName_);
}

bool TQXZip::unpackArchive() {
    try {
        if (!openArchive()) return false;
        // Versions are compared as code-page-936 bytes; this comes before CheckTarget, so a wrong
        // product never causes the overwrite question.
        if (header_.ProductVersion() != core::toCp936(ProductVersion)) {
            releaseStreams();
            MsgBox("不同的Quoxel软件产品版本！");
            return refuse(inQuotes(archiveName_) + " was made by another product version (" +
                          inQuotes(core::fromCp936Lossy(header_.ProductVersion())) + "; " +
                          inQuotes(ProductVersion) + " is needed)");
        }
        if (!CheckTarget()) {
            releaseStreams();
            return false;
        }
        BufferedOutputStream written(output_->Stream());
        inflatePayload(written);
        // Flush must come before Commit so the buffered tail is in the file when it takes the
        // target's name.
        written.Flush();
        output_->Commit();
    } catch (...) {
        releaseStreams();
        throw;
    }
    releaseStreams();
    return true;
}

bool TQXZip::readThrough() {
    try {
        if (!openArchive()) return false;
        CountingStream nowhere;
        inflatePayload(nowhere);
    } catch (...) {
        releaseStreams();
        throw;
    }
    releaseStreams();
    return true;
}

bool TQXZip::openArchive() {
    input_ = std::make_unique<FileStream>(InFileName, FileMode::OpenRead);
    // The open descriptor's identity is recorded so the output cannot be this file under another
    // name or a link.
    if (const auto identity = FileIdentity::OfDescriptor(input_->fd()))
        sources_.push_back(*identity);
    InitFileHeaderInfo();
    const std::int64_t headerRead = input_->Read(header_.bytes.data(), TQXProductInfo::kSize);
    // A short read leaves the rest zeroed, so the checks below see no bytes from an earlier
    // header.
    std::fill(header_.bytes.begin() + headerRead, header_.bytes.end(), 0);
    if (!header_.HasArchiveIdentification()) {
        std::string why = "it does not begin with the archive identification";
        // A joined set that began with a later volume is named by its number, counted from one:
        // number 2 is reported as volume 3.
        if (joined_ && firstVolumeNumber_ != 0)
            why = "it is volume " + std::to_string(firstVolumeNumber_ + 1) +
                  " of a split archive; unpack from the first volume";
        else if (headerRead == 0)
            why = joined_ ? "its volumes hold no data" : "the file is empty";
        releaseStreams();
        return refuse(inQuotes(archiveName_) + " is not a backup archive: " + why);
    }
    // Only a file that starts with the identification but ends inside the header counts as
    // damaged; anything else without the identification is merely not an archive.
    if (headerRead < static_cast<std::int64_t>(TQXProductInfo::kSize)) {
        throw ArchiveError(archiveDescription() + " is cut short: it ends after " +
                           std::to_string(headerRead) + " bytes, inside its " +
                           std::to_string(TQXProductInfo::kSize) +
                           "-byte header (the archive is damaged)");
    }
    return true;
}

void TQXZip::inflatePayload(Stream& destination) {
    // The input stands right after the header here, since openArchive has just read it.
    ScramblingStream payload(*input_, generator_);
    bool ended = false;
    try {
        ended = inflateInto(destination, payload, unpackedSize_);
    } catch (const EDecompressionError&) {
        throw ArchiveError(archiveDescription() +
                           " is damaged: its compressed data cannot be decoded (near byte " +
                           std::to_string(TQXProductInfo::kSize + payload.Position()) + ")");
    }
    if (!ended) {
        std::string missing;
        // missingVolume_ is set only when a volume prompt was cancelled, which explains why the
        // joined data stopped early.
        if (!missingVolume_.empty())
            missing = " (the volume " + inQuotes(missingVolume_) + " was not found)";
        throw ArchiveError(archiveDescription() + " is cut short: it ends after " +
                           std::to_string(TQXProductInfo::kSize + payload.Position()) +
                           " bytes, before the end of its compressed data" + missing +
                           " (the archive is damaged)");
    }
}

bool TQXZip::FileSplit(const std::string& source, const std::string& target) {
    if (!fileExists(source)) {
        MsgBox("源文件不存在。");
        return refuse("The archive to cut into volumes, " + inQuotes(source) + ", does not exist");
    }
    if (fileExists(target) && !Confirm(overwriteQuestion(target))) {
        // The private archive is deleted, while the existing target stays untouched.
        removeFile(source);
        return refuse(inQuotes(target) + " exists and replacing it was not confirmed");
    }
    // The target is not deleted here: each volume replaces its file only once it
    // is complete.

    const std::string drive = FloppyDriver == TFloppyDriver::fdA ? " A: " : " B: ";
    // Without media every drive reports no space, so the whole archive never fits on one disk.
    auto freeSpace = [this] { return media_ != nullptr ? media_->FreeSpace(FloppyDriver) : 0; };
    // A volume may not land on a file the archive was made from.
    auto refusedVolume = [&](const std::string& name) {
        if (!isSource(name)) return false;
        MsgBox(kSameFileMessage);
        refuse(inQuotes(InFileName) + " and the volume " + inQuotes(name) + " are the same file");
        return true;
    };

    // The whole archive onto the one disk, as it is (no volume header).
    auto copyOntoDisk = [&] {
        if (refusedVolume(target)) return false;
        if (!Prompt("请插入软盘到驱动器" + drive + "中并按确定。"))
            return refuse("Writing the archive onto the disk was cancelled");
        try {
            FileStream archive(source, FileMode::OpenRead);
            auto volume = TemporaryFile::Beside(target);
            volume->Stream().CopyFrom(archive, 0);
            volume->Commit();
            return true;
        } catch (const std::exception& e) {
            MsgBox(e.what());
            return refuse(e.what());
        }
    };

    std::error_code ec;
    const auto sourceSize = static_cast<std::int64_t>(fs::file_size(source, ec));
    // Only an archive strictly smaller than the free space is copied whole; an unknown size goes
    // the volume path.
    if (!ec && freeSpace() > sourceSize) {
        // A whole copy carries no volume header, so unpacking it later takes the plain path.
        const bool copied = copyOntoDisk();
        removeFile(source);
        return copied;
    }

    bool complete = true;
    {
        FileStream archive(source, FileMode::OpenRead);
        std::int64_t remaining = archive.Size();
        int k = 0;
        std::string volumeError;  // why the volume asked for last could not be written
        while (remaining > 0) {
            // The volume's name is checked before its disk is asked for.
            if (refusedVolume(VolumeFileName(target, k))) {
                complete = false;
                break;
            }
            std::int64_t space = 0;
            // The same disk number is asked for until more than 1067 bytes are free; a cancel ends
            // the split.
            do {
                if (!Prompt("请插入第 " + std::to_string(k + 1) + " 张软盘到驱动器" + drive +
                            "中并按确定。")) {
                    complete = false;
                    // After a failed write the cancel reports that failure instead of a plain
                    // count of written volumes.
                    refuse(volumeError.empty() ? "Writing the volumes was cancelled at volume " +
                                                     std::to_string(k + 1) + "; " +
                                                     std::to_string(k) + " were written"
                                               : "Volume " + std::to_string(k + 1) +
                                                     " could not be written: " + volumeError);
                    break;
                }
                space = freeSpace();
            } while (space <= 1067);
            if (!complete) break;

            const std::int64_t capacity =
                space - static_cast<std::int64_t>(TSplitFileHeader::kSize);
            const std::int64_t pieceStart = archive.Position();
            try {
                const std::string name = VolumeFileName(target, k);
                auto volume = TemporaryFile::Beside(name);
                TSplitFileHeader header;
                // The cast keeps k modulo 256, the same wrap gatherVolumes applies when it
                // compares.
                header.volumeNumber = static_cast<std::uint8_t>(k);
                // The last volume is the first whose capacity holds the remainder: with 5,000
                // bytes left and a capacity of 8,000, this volume is last.
                header.lastVolume = capacity >= remaining;
                const auto bytes = header.Encode();
                volume->Stream().WriteBuffer(bytes.data(), bytes.size());
                const std::int64_t piece = std::min(capacity, remaining);
                volume->Stream().CopyFrom(archive, piece);
                volume->Commit();
                remaining -= piece;
                ++k;
                volumeError.clear();
            } catch (const std::exception& e) {
                volumeError = e.what();
                // Said, then the same disk is asked for again, and its piece is
                // taken again from where it began.
                MsgBox(e.what());
                // k is not advanced, so the same volume name and piece are tried again on the next
                // disk.
                archive.SetPosition(pieceStart);
            }
        }
    }
    // The private archive is removed whether or not every volume was written.
    removeFile(source);
    return complete;
}

void TQXZip::gatherVolumes(const std::string& first, FileStream& joined) {
    std::string name = first;
    for (int k = 0;; ++k) {
        {
            FileStream volume(name, FileMode::OpenRead);
            if (const auto identity = FileIdentity::OfDescriptor(volume.fd()))
                sources_.push_back(*identity);
            std::array<std::uint8_t, TSplitFileHeader::kSize> bytes{};
            // A volume shorter than its header raises at once instead of joining garbage.
            if (volume.Read(bytes.data(), bytes.size()) != static_cast<std::int64_t>(bytes.size()))
                throw ArchiveError("The volume " + inQuotes(name) +
                                   " is cut short: it ends inside " + "its " +
                                   std::to_string(bytes.size()) + "-byte header");
            const TSplitFileHeader header = TSplitFileHeader::Decode(bytes);
            if (k == 0) firstVolumeNumber_ = header.volumeNumber;
            // The number byte holds k modulo 256; names keep counting.
            const std::int64_t piece =
                volume.Size() - static_cast<std::int64_t>(TSplitFileHeader::kSize);
            // A volume whose number byte does not match its place adds no data, but its
            // last-volume flag still ends the gathering.
            if (header.volumeNumber == static_cast<std::uint8_t>(k) && piece > 0)
                joined.CopyFrom(volume, piece);
            if (header.lastVolume) return;
        }
        // Each next name is built from the previous volume's name.
        name = VolumeFileName(name, k + 1);
        while (!fileExists(name)) {
            if (!Prompt("请插入第 " + std::to_string(k + 2) + " 张软盘到软驱中并按确定。")) {
                // The gathering stops short and leaves the name; inflatePayload then reports the
                // missing volume in its cut-short error.
                missingVolume_ = name;
                return;
            }
        }
    }
}

bool TQXZip::FileCombine(const std::string& first, const std::string& output) {
    return combineVolumes(first, [this, &output] {
        // Set inside the callback, after combineVolumes has replaced InFileName with the joined
        // file.
        OutFileName = output;
        return unpackArchive();
    });
}

bool TQXZip::combineVolumes(const std::string& first, const std::function<bool()>& read) {
    // UnZip and Test have already set the caller's name; a direct FileCombine uses the first
    // volume.
    if (archiveName_.empty()) archiveName_ = first;
    try {
        joined_ = TemporaryFile::Private("QXDatas");
        gatherVolumes(first, joined_->Stream());
        joined_->Close();  // reading opens it again, with its own lock
        InFileName = joined_->Path();
        SetCompressType(TCompressType::ctNormal);
        OutDiskType = TOutDiskType::odtHard;
        // The callback releases the input and output itself; joined_ is dropped after it so
        // GetTempFileName is empty again.
        const bool result = read();
        joined_.reset();
        return result;
    } catch (...) {
        // releaseStreams drops joined_ too, so a failure while gathering or reading leaves no
        // private file held.
        releaseStreams();
        throw;
    }
}

}  // namespace archive
