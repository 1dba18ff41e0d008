// lir2orbit-cli info / test / unzip / zip: look inside, check, unpack and pack
// backup archives without a desktop. Every failure ends with one line saying
// why (exit status 1); a wrong command line shows the usage (exit status 2).
#include <array>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CommandRegistry.h"
#include "OptionChecks.h"
#include "app/CliMessageBox.h"
#include "archive/ArchiveError.h"
#include "archive/BackupHeader.h"
#include "archive/FileStream.h"
#include "archive/FixedVolumeMedia.h"
#include "archive/TQXZip.h"
#include "core/Cp936.h"
#include "core/MessageBox.h"

namespace {

// The component's boxes on stderr. Questions are answered by --yes (otherwise
// refused, never asked); disk prompts by `diskAnswer`, except that the same
// prompt twice in a row is cancelled: the disk (a directory) did not change, so
// retrying cannot help.
void answerArchiveBoxes(app::CliMessageBox& messages, core::MessageAnswer diskAnswer) {
    messages.setNoTerminalHint("pass --yes to confirm");
    messages.setPromptRule(diskAnswer, true);
}

// --yes answers questions; without it they are refused (no terminal is asked).
std::optional<bool> presetYes(bool yes) { return yes ? std::optional<bool>(true) : std::nullopt; }

// Runs a command, turning what escapes it into one line with the reason. The
// archive layer's reasons are plain already; memory is the one that is not.
int reporting(const char* name, const std::function<int()>& command) {
    // Past a file size limit a write then fails with its reason instead of the
    // process being killed halfway.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return command();
    } catch (const std::bad_alloc&) {
        std::cerr << "lir2orbit-cli " << name << ": not enough memory\n";
    } catch (const std::exception& e) {
        std::cerr << "lir2orbit-cli " << name << ": " << e.what() << "\n";
    }
    return 1;
}

int failed(const char* name, const std::string& reason) {
    std::cerr << "lir2orbit-cli " << name << ": " << reason << "\n";
    return 1;
}

int info(const std::string& path) {
    return reporting("info", [&] {
        std::optional<archive::FileStream> file;
        file.emplace(path, archive::FileMode::OpenRead);
        const archive::BackupHeader header = archive::BackupHeader::Read(*file);
        file.reset();  // the payload check below opens it again
        const bool identified = header.identified();
        std::cout << "identification: " << (identified ? "ok" : "mismatch") << "\n";
        if (!identified) {  // the other fields would be noise
            return failed("info", "\"" + path +
                                      "\" is not a backup archive: it does not begin with the "
                                      "archive identification");
        }
        std::cout << "product version: " << header.productVersion << "\n"
                  << "account code: " << header.accountCode << "\n"
                  << "account name before tab: " << header.accountNameBeforeTab() << "\n"
                  << "account name after tab: " << header.accountNameAfterTab() << "\n"
                  << "first volume of a split archive: " << (header.firstVolume ? "yes" : "no")
                  << "\n";
        // A header alone says nothing of the rest: an archive cut anywhere must not
        // look sound, so the payload is read through as `test` does.
        app::CliMessageBox messages(std::cerr, std::cin, false, false);
        answerArchiveBoxes(messages, core::MessageAnswer::Cancel);
        archive::TQXZip zip(messages);
        const auto size = zip.Test(path);
        if (!size) return failed("info", zip.FailureReason());
        std::cout << "payload: ok, " << *size << " bytes unpacked\n";
        return 0;
    });
}

int test(const std::string& path) {
    return reporting("test", [&] {
        // Only the volumes lying beside the first are read: nobody can insert a disk.
        app::CliMessageBox messages(std::cerr, std::cin, false, false);
        answerArchiveBoxes(messages, core::MessageAnswer::Cancel);
        archive::TQXZip zip(messages);
        const auto size = zip.Test(path);
        if (!size) return failed("test", zip.FailureReason());
        std::cout << "ok: " << *size << " bytes unpacked (product version "
                  << core::fromCp936Lossy(zip.Header().ProductVersion()) << ")\n";
        return 0;
    });
}

struct UnzipOptions {
    std::string archive;
    std::string output;
    std::string productVersion = "QXLedgerSuite";
    bool yes = false;
};

int unzip(const UnzipOptions& options) {
    return reporting("unzip", [&] {
        // A missing volume will not appear: its prompt is cancelled.
        app::CliMessageBox messages(std::cerr, std::cin, false, presetYes(options.yes));
        answerArchiveBoxes(messages, core::MessageAnswer::Cancel);
        archive::TQXZip zip(messages);
        if (!zip.UnZip(options.archive, options.output, options.productVersion))
            return failed("unzip", zip.FailureReason());
        return 0;
    });
}

const std::pair<std::string, archive::TCompressType> kLevels[] = {
    {"none", archive::TCompressType::ctNone},
    {"fastest", archive::TCompressType::ctFastest},
    {"default", archive::TCompressType::ctNormal},
    {"max", archive::TCompressType::ctMaximize}};

archive::TCompressType levelNamed(const std::string& name) {
    for (const auto& [levelName, type] : kLevels) {
        if (levelName == name) return type;
    }
    return archive::TCompressType::ctNormal;  // not reached: the option's check knows the names
}

struct ZipOptions {
    std::string input;
    std::string archive;
    std::string productVersion;
    std::string accountCode;
    std::string accountName;
    std::string level = "default";
    std::optional<std::int64_t> volumeSize;
    bool yes = false;
};

int zip(const ZipOptions& options) {
    return reporting("zip", [&] {
        const std::filesystem::path parent = std::filesystem::path(options.archive).parent_path();
        archive::FixedVolumeMedia media(parent.empty() ? std::filesystem::path(".") : parent,
                                        options.volumeSize.value_or(0));

        app::CliMessageBox messages(std::cerr, std::cin, false, presetYes(options.yes));
        answerArchiveBoxes(messages, core::MessageAnswer::Ok);  // each volume gets a fresh "disk"
        archive::TQXZip packer(messages, &media);
        packer.InFileName = options.input;
        packer.OutFileName = options.archive;
        packer.OutDiskType =
            options.volumeSize ? archive::TOutDiskType::odtFloppy : archive::TOutDiskType::odtHard;
        packer.SetCompressType(levelNamed(options.level));
        packer.ProductVersion = options.productVersion;
        packer.AccountCode = options.accountCode;
        packer.AccountName = options.accountName;
        if (!packer.Zip()) return failed("zip", packer.FailureReason());
        return 0;
    });
}

std::function<int()> declareInfo(CLI::App& app) {
    auto path = std::make_shared<std::string>();
    app.add_option("ARCHIVE", *path, "the backup archive")->required();
    return [path] { return info(*path); };
}

std::function<int()> declareTest(CLI::App& app) {
    auto path = std::make_shared<std::string>();
    app.add_option("ARCHIVE", *path, "the backup archive, or the first volume of a split one")
        ->required();
    return [path] { return test(*path); };
}

std::function<int()> declareUnzip(CLI::App& app) {
    auto options = std::make_shared<UnzipOptions>();
    app.add_option("ARCHIVE", options->archive,
                   "the backup archive, or the first volume of a split one")
        ->required();
    app.add_option("OUTFILE", options->output, "the unpacked file")->required();
    app.add_option("--product-version", options->productVersion,
                   "the product version the archive must carry")
        ->type_name("V")
        ->capture_default_str();
    app.add_flag("--yes", options->yes, "replace an existing OUTFILE");
    return [options] { return unzip(*options); };
}

std::function<int()> declareZip(CLI::App& app) {
    auto options = std::make_shared<ZipOptions>();
    app.add_option("INFILE", options->input, "the file to pack")->required();
    app.add_option("ARCHIVE", options->archive, "the backup archive to write")->required();
    app.add_option("--product-version", options->productVersion, "the header's product version")
        ->type_name("V")
        ->required();
    app.add_option("--account-code", options->accountCode, "the header's account code")
        ->type_name("C")
        ->required();
    app.add_option("--account-name", options->accountName, "the header's account name")
        ->type_name("N")
        ->required();
    std::vector<std::string> levels;
    for (const auto& [name, type] : kLevels) levels.push_back(name);
    app.add_option("--level", options->level, "the compression level")
        ->type_name("LEVEL")
        ->check(cli::oneOf(levels))
        ->capture_default_str();
    cli::addOptional(app, "--volume-size", options->volumeSize,
                     "cut the archive into volumes of BYTES each beside ARCHIVE")
        ->type_name("BYTES")
        ->check(cli::wholeNumber(1068, INT64_MAX, "a volume size in bytes"));
    app.add_flag("--yes", options->yes, "replace an existing ARCHIVE");
    return [options] { return zip(*options); };
}

const cli::CommandRegistration infoCommand(
    {"info",
     "Shows the header of a backup archive and reads its payload through (exit 1 when it "
     "is none or damaged).",
     declareInfo});
const cli::CommandRegistration testCommand(
    {"test",
     "Reads a whole backup archive (volumes gathered) and says ok with its unpacked size, or "
     "what is wrong.",
     declareTest});
const cli::CommandRegistration unzipCommand(
    {"unzip",
     "Unpacks a backup archive (a first volume gathers the rest beside it); --yes allows "
     "overwriting.",
     declareUnzip});
const cli::CommandRegistration zipCommand(
    {"zip",
     "Packs a file into a backup archive, cut into volumes of BYTES each beside ARCHIVE when "
     "asked.",
     declareZip});

}  // namespace
