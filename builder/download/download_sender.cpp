/*
 * Runs one download as a list of steps built up front. begin lays the image into a full flash copy
 * at kImageBase, plans the erase, program and optional verify requests, and sends the first. Each
 * matching echo handed to onReply advances current_ and sends the next. After the last step,
 * finish sends a restart that expects no answer. Once outcome leaves Running, through onTick,
 * stop, a verify mismatch or finish, replies are only recorded in lastReply_.
 */
#include "builder/download/download_sender.h"

#include <algorithm>
#include <cstdio>

#include "common/format/download_protocol.h"
#include "common/format/image_layout.h"

namespace brindlecor::builder {

namespace img = brindlecor::image;
namespace dl = brindlecor::download;

namespace {

constexpr std::string_view kContext = "Downloading";
constexpr std::string_view kNoResponse = "No Response From Brindlecor, Check Password or Connection";
constexpr std::string_view kStopped = "Download stopped by the user: the device may hold part of the image";
constexpr std::string_view kWarningTitle = "Tamarquill Warning";

// Formats a page as two upper-case hex digits and an h: prefix "Erase:" with page 0x41 gives
// "Erase:41h".
std::string pageText(const char* prefix, int page) {
    char text[24];
    std::snprintf(text, sizeof text, "%s%02Xh", prefix, page);
    return text;
}

}  // namespace

DownloadSender::DownloadSender(DownloadSocket& socket, DownloadView& view, BuildLog& log, Clock clock,
                               std::function<void()> flushArpCache)
    : socket_(socket),
      view_(view),
      log_(log),
      clock_(std::move(clock)),
      flushArpCache_(std::move(flushArpCache)) {
    // Until setPassword is called, requests carry the no-password pattern.
    password_.fill(img::kNoPasswordByte);
}

void DownloadSender::setTarget(std::string address, int port) {
    address_ = std::move(address);
    remotePort_ = port;
}

img::ImageFileRead readDownloadImage(const std::string& path) {
    img::ImageFileRead read = img::readImageFile(path);
    // An empty file that readImageFile reads without error is turned into an error here, so start
    // refuses it.
    if (read.ok() && read.bytes.empty()) read.error = "Image file " + path + " is empty";
    return read;
}

bool DownloadSender::confirmFirmware() {
    constexpr std::string_view mark = dl::kFirmwareMark;
    // An image too short to hold the firmware mark, or one without it, is an ordinary image and
    // needs no question.
    if (file_.size() < dl::kFirmwareMarkOffset + mark.size() ||
        !std::equal(mark.begin(), mark.end(), file_.begin() + dl::kFirmwareMarkOffset))
        return true;
    const auto first = file_.begin() + dl::kFirmwareDescriptionOffset;
    // The description ends at the stop byte or at kFirmwareDescriptionEnd, and never past the
    // file's end.
    const auto last = file_.begin() + std::min(file_.size(), dl::kFirmwareDescriptionEnd);
    const std::string description(first, std::find(first, last, dl::kFirmwareDescriptionStop));
    const std::string question =
        "KVB File is a Firmware Upgrade:\r\n" + description + "\r\nDo You Want To Continue?";
    if (view_.askYesNoCancel(kWarningTitle, question) != YesNoCancel::Yes) return false;
    firmware_ = true;
    return true;
}

bool DownloadSender::start(const std::string& imagePath) {
    if (running()) return false;
    img::ImageFileRead read = readDownloadImage(imagePath);
    // A file that cannot be used still counts as a started download. Errors are cleared and the
    // ARP cache is flushed as begin does, then the outcome becomes Refused and true is returned;
    // only outcome() tells this apart from a running download.
    if (!read.ok()) {
        log_.clearErrors();
        if (flushArpCache_) flushArpCache_();
        log_.reportError(kContext, read.error);
        awaitingReply_ = false;
        outcome_ = DownloadOutcome::Refused;
        return true;
    }
    return startImage(std::move(read.bytes));
}

bool DownloadSender::startImage(std::vector<uint8_t> file) {
    if (running()) return false;
    file_ = std::move(file);
    return begin();
}

bool DownloadSender::begin() {
    log_.clearErrors();
    if (flushArpCache_) flushArpCache_();
    firmware_ = false;
    awaitingReply_ = false;
    // An empty or oversized image is refused before the flash copy is built or anything is sent.
    if (file_.empty() || file_.size() > img::kMaxImageLength) {
        log_.reportError(kContext, file_.empty() ? "Image is empty"
                                                 : "Image is larger than " +
                                                       std::to_string(img::kMaxImageLength) + " bytes");
        outcome_ = DownloadOutcome::Refused;
        return true;
    }
    if (!confirmFirmware()) {
        outcome_ = DownloadOutcome::Declined;
        return true;
    }
    // Overrides replace fields in file_ itself, so verify later compares pages against the
    // overridden bytes that were actually sent.
    if (!overrides_.empty()) {
        file_ = applyOverrides(file_, overrides_);
        for (const FieldOverride& field : overrides_) log_.append(overrideLogLine(field));
    }
    // Flash outside the image keeps the erased value, so the tail of the last page past the
    // image's end is sent as erased bytes.
    image_.assign(img::kFlashSize, img::kErased);
    std::copy(file_.begin(), file_.end(), image_.begin() + img::kImageBase);
    pageBuffer_.fill(0x00);

    // Pages count from the image base. An image whose last byte lies on its third page gives
    // lastPage_ 2: program steps for firstPage+1 and firstPage+2, then firstPage itself, and with
    // verify on, three read steps starting at firstPage.
    const size_t last = file_.size() - 1;
    lastPage_ = static_cast<int>(last / dl::kPageSize);
    const uint8_t firstPage = img::kImageBase / dl::kPageSize;
    steps_.clear();
    // A block is erased only when the image reaches it, that is, when the offset of the block's
    // first page from the image base does not exceed the last byte's offset.
    for (uint8_t block : dl::kEraseBlocks)
        if (last >= static_cast<size_t>(block - firstPage) * dl::kPageSize)
            steps_.push_back({Kind::Erase, block});
    for (int i = 1; i <= lastPage_; ++i)
        steps_.push_back({Kind::Program, static_cast<uint8_t>(firstPage + i)});
    steps_.push_back({Kind::Program, firstPage});
    if (verify_)
        for (int i = 0; i <= lastPage_; ++i)
            steps_.push_back({Kind::Verify, static_cast<uint8_t>(firstPage + i)});

    outcome_ = DownloadOutcome::Running;
    current_ = 0;
    sendStep();
    return true;
}

std::vector<uint8_t> DownloadSender::request(uint8_t command, uint8_t low, uint8_t high, uint8_t count,
                                             const PasswordBytes& password, const uint8_t* data) const {
    // A count of 0 asks for the full kMaxDataSize data bytes. Erase and restart send 1, so their
    // single data byte comes from pageBuffer_ or the given buffer.
    const size_t n = count == 0 ? dl::kMaxDataSize : count;
    std::vector<uint8_t> datagram(dl::kHeaderSize + n);
    datagram[dl::kCommandOffset] = command;
    datagram[dl::kAddressLowOffset] = low;
    datagram[dl::kAddressHighOffset] = high;
    datagram[dl::kCountOffset] = count;
    std::copy(password.begin(), password.end(), datagram.begin() + dl::kPasswordOffset);
    std::copy_n(data ? data : pageBuffer_.data(), n, datagram.begin() + dl::kHeaderSize);
    return datagram;
}

void DownloadSender::sendStep() {
    const Step step = steps_[current_];
    switch (step.kind) {
        case Kind::Erase:
            view_.showDownloadStatus(pageText("Erase:", step.page));
            transmit(request(dl::CMD_ERASE, 0x00, step.page, 1, password_), false);
            return;
        case Kind::Program: {
            // The index is the page's distance from the first image page. The first page,
            // programmed last, has index 0 and leaves the bar where it was.
            const int index = step.page - (img::kImageBase >> 8);
            // The progress range is reset at the first program step, whether or not erases came
            // before it.
            if (current_ == 0 || steps_[current_ - 1].kind == Kind::Erase) {
                view_.setProgressRange(0, lastPage_);
                view_.setProgressValue(0);
            }
            if (index > 0) view_.setProgressValue(index);
            std::copy_n(image_.begin() + step.page * dl::kPageSize, dl::kPageSize, pageBuffer_.begin());
            view_.showDownloadStatus(pageText("Prog: ", step.page));
            transmit(request(dl::CMD_PROGRAM, 0x00, step.page, 0, password_), false);
            return;
        }
        case Kind::Verify: {
            // A read request's data bytes are only placeholders; the device answers with what it holds.
            static constexpr std::array<uint8_t, dl::kPageSize> placeholders{};
            view_.showDownloadStatus(pageText("Verify: ", step.page));
            transmit(request(dl::CMD_READ, 0x00, step.page, 0, password_, placeholders.data()), false);
            return;
        }
    }
}

void DownloadSender::transmit(const std::vector<uint8_t>& datagram, bool noWait) {
    // State is settled before sending, so a reply delivered from inside send() finds it consistent.
    outstanding_ = datagram;
    awaitingReply_ = !noWait;
    sentAt_ = clock_();
    socket_.send(address_, remotePort_, outstanding_);
}

bool DownloadSender::verifyReply(std::span<const uint8_t> datagram) const {
    const uint8_t page = steps_[current_].page;
    // A reply too short to hold a whole page cannot match, and fails the verify.
    if (datagram.size() < dl::kHeaderSize + dl::kPageSize) return false;
    return std::equal(datagram.begin() + dl::kHeaderSize, datagram.begin() + dl::kHeaderSize + dl::kPageSize,
                      image_.begin() + page * dl::kPageSize);
}

void DownloadSender::onReply(std::span<const uint8_t> datagram, const DatagramSource& from) {
    // Every datagram is kept in lastReply_, including late ones that arrive after the download
    // ended.
    lastReply_.assign(datagram.begin(), datagram.end());
    if (!running() || !awaitingReply_) return;
    // A stray datagram (another device's answer, a late one, anything sent to this port) must not pass for
    // the answer: the request would count as carried out when it never was.
    if (!socket_.isFrom(from, address_, remotePort_) || datagram.size() < dl::kHeaderSize ||
        !std::equal(outstanding_.begin(), outstanding_.begin() + dl::kHeaderSize, datagram.begin()))
        return;
    awaitingReply_ = false;
    // A verify mismatch ends the download here: current_ stays on the failed step and no restart
    // is sent.
    if (steps_[current_].kind == Kind::Verify && !verifyReply(datagram)) {
        outcome_ = DownloadOutcome::VerifyFailed;
        log_.reportError("Verifying", pageText("Page ", steps_[current_].page) +
                                          " Differs From The Image, Device Not Restarted");
        return;
    }
    if (++current_ < steps_.size()) {
        sendStep();
    } else {
        finish();
    }
}

void DownloadSender::onTick(int64_t now) {
    // The timeout is strict: a request sent at 100 times out at 131, not at 130. The restart is
    // sent without waiting, so it never times out.
    if (!running() || !awaitingReply_ || now <= sentAt_ + kReplyTimeoutSeconds) return;
    awaitingReply_ = false;
    outcome_ = DownloadOutcome::NoResponse;
    log_.reportError(kContext, kNoResponse);
}

void DownloadSender::stop() {
    if (!running()) return;
    awaitingReply_ = false;
    outcome_ = DownloadOutcome::Stopped;
    log_.logLine(kStopped);
    view_.showDownloadStatus("Download Stopped");
}

void DownloadSender::finish() {
    // The image's first page is put back in pageBuffer_, which last held a programmed page, and
    // the image's own password is read from it.
    std::copy_n(image_.begin() + img::kImageBase, dl::kPageSize, pageBuffer_.begin());
    PasswordBytes imagePassword;
    std::copy_n(pageBuffer_.begin() + (img::kDownloadPasswordAddress - img::kImageBase), imagePassword.size(),
                imagePassword.begin());
    view_.setProgressValue(0);
    view_.showDownloadStatus("Download OK");
    // The restart carries the password of the image just programmed, not password_, and awaits no
    // reply.
    if (firmware_) {
        transmit(request(dl::CMD_FIRMWARE_RESTART, dl::kFirmwareRestartParameter, 0x00, 1, imagePassword),
                 true);
    } else {
        transmit(request(dl::CMD_RESTART, dl::kRestartParameter, 0x00, 1, imagePassword), true);
    }
    outcome_ = DownloadOutcome::Done;
    checkPassword(imagePassword);
}

void DownloadSender::checkPassword(const PasswordBytes& imagePassword) {
    // An image without a password warns, with no dialog when the log keeps errors silent. A
    // password that differs from password_ warns that the held password must be changed before
    // another download.
    if (isNoDownloadPassword(imagePassword)) {
        view_.showLogErrorColours();
        if (!log_.silentErrors()) view_.showInformation(kWarningTitle, "Downloaded File has No Password");
        log_.append("Warning: Downloaded File has No Password\r\n");
    } else if (imagePassword != password_) {
        view_.showInformation(kWarningTitle,
                              "Downloaded File has new Password\r\n\r\nYou must Change your Password to "
                              "Download Again.");
        log_.append(
            "Warning: Downloaded File has new Password, You must Change your Password to Download Again\r\n");
    }
}

}  // namespace brindlecor::builder
