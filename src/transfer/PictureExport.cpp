// Saving the pictures of blob columns as files while their rows are copied:
// as the JPEG data stored in the database, byte for byte, or decoded into a
// Windows bitmap. Files go to the picture folder; the folder question comes
// at most once per run.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/PrivateFile.h"
#include "transfer/Messages.h"
#include "transfer/Picture.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"

namespace trovix {

namespace {

void WriteWholeFile(const std::string& path, std::string_view bytes) {
    CreatePrivateFile(path);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (f) f.close();
    if (!f) throw std::runtime_error("cannot write the file " + path + ": " + std::strerror(errno));
}

}  // namespace

void TQueryThread::SavePicToFile(std::string_view jpeg, const std::string& name) {
    try {
        const std::string& dir = opt_.ImageDir;
        // Side by side the folder question is the run's, asked once, and
        // two tables never write one file at the same time.
        TQueryThread& run = parent_ ? *parent_ : *this;
        std::unique_lock<std::mutex> asking;
        if (parent_) asking = std::unique_lock(parent_->askLock_);
        if (!run.imageDirAsked_ && !run.imageDirExists_) {
            AddInfoLine(FormatText(strings::kFolderMissing, {dir}));
            run.imageDirAsked_ = true;
            if (host_.AskYesNo(FormatText(strings::kFolderMissingCreate, {dir})) == kIdYes) {
                std::error_code ec;
                std::filesystem::create_directories(dir, ec);
                AddInfoLine(FormatText(ec ? strings::kFolderNotCreated : strings::kFolderCreated, {dir}));
            }
        }
        if (asking.owns_lock()) asking.unlock();
        std::unique_lock<std::mutex> writing;
        if (parent_) writing = std::unique_lock(parent_->pictureLock_);
        if (opt_.PicturesAsBmp) {
            const std::string bmp = JpegToBmp(jpeg);
            const std::string path = dir + name + ".bmp";
            AddInfoLine(FormatText(strings::kWritingPicture, {strings::kPictureBmp}) + path);
            WriteWholeFile(path, bmp);
        } else {
            const std::string path = dir + name + ".jpg";
            AddInfoLine(FormatText(strings::kWritingPicture, {strings::kPictureJpeg}) + path);
            WriteWholeFile(path, jpeg);
        }
    } catch (const std::exception& e) {
        tableHadErrors_ = true;
        ReportError(strings::kLabelSavePicture, &e);
    }
}

}  // namespace trovix
