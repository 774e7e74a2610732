/*
 * Words an attachment's file chip and drives the thread model's requests to find, decode and open
 * the file. A click, or an image coming on screen, leads to resolve(), whose answer sets either
 * the reason the file is missing or its url. After a url an image is decoded once, and a waiting
 * click is carried out. Other files are only probed on appearing, and resolved when clicked. The
 * flags keep a request from being made twice while the first is under way.
 */
#include "thread/attachment_item.h"

#include <QCoreApplication>

#include "shared/formatting.h"
#include "thread/thread_model.h"
#include "thread/thread_texts.h"

namespace qv {

namespace {

QString notInBackup() {
    return QCoreApplication::translate("Thread", "Not in this backup \u2014 likely stored only in iCloud");
}

}  // namespace

AttachmentItem::AttachmentItem(core_client::Attachment attachment, ThreadModel* thread)
    : QObject(thread), attachment_(std::move(attachment)), thread_(thread) {}

QString AttachmentItem::name() const {
    return attachment_.filename ? QString::fromStdString(*attachment_.filename)
                                : QCoreApplication::translate("Thread", "Attachment");
}

QString AttachmentItem::sizeLine() const {
    const QString extension = fileExtension(attachment_.filename);
    const QString type = extension.isEmpty() ? QCoreApplication::translate("Thread", "File") : extension.toUpper();
    return fileSizeText(attachment_.totalBytes) + QStringLiteral(" \u00B7 ") + type;
}

QString AttachmentItem::symbol() const { return fileKind(fileExtension(attachment_.filename)).symbol; }
QString AttachmentItem::tint() const { return fileKind(fileExtension(attachment_.filename)).tint; }

bool AttachmentItem::isImage() const { return attachment_.mimeType && attachment_.mimeType->starts_with("image/"); }

void AttachmentItem::appear() {
    // An image that failed has its missing text set, so scrolling it back into view does not try
    // again.
    if (isImage()) {
        if (url_.isEmpty() && missing_.isEmpty()) resolve(false);
        return;
    }
    if (probed_ || !missing_.isEmpty()) return;
    // Set before the answer comes, so appearing again in the meantime asks nothing.
    probed_ = true;
    thread_->attachmentAvailable(attachment_.id, this, [this](bool available) {
        if (!available) setMissing(notInBackup());
    });
}

void AttachmentItem::activate() {
    if (!missing_.isEmpty()) return;
    if (url_.isEmpty()) {
        resolve(true);
        return;
    }
    requestOpen();
}

void AttachmentItem::openPreview() {
    if (!url_.isEmpty()) requestOpen();
}

void AttachmentItem::resolve(bool thenOpen) {
    // Remembers a click made while appear()'s request is still running; the return below would
    // otherwise lose it.
    openWhenResolved_ = openWhenResolved_ || thenOpen;
    if (resolving_) return;
    resolving_ = true;
    thread_->attachmentURL(attachment_.id, this, [this](Outcome<ThreadModel::ResolvedFile> file) {
        resolving_ = false;
        // Taken and cleared on failure too, so an old click cannot open the file after some later
        // resolve.
        const bool open = std::exchange(openWhenResolved_, false);
        if (!file) {
            setMissing(isCase(file.error(), core_client::CoreError::Case::NotFound) ? notInBackup()
                                                                                      : userMessage(file.error()));
            return;
        }
        // The url and its viewer flag change together, as requestOpen() passes both on.
        if (url_ != file->url) {
            url_ = file->url;
            opensInViewer_ = file->inViewer;
            emit urlChanged();
        }
        if (isImage() && !decoded_) {
            // Marks the attempt, not its success: a picture that cannot be decoded is not tried
            // again, and hasPicture stays false.
            decoded_ = true;
            thread_->decodePicture(url_.toLocalFile(), this, [this](std::optional<QImage> picture) {
                if (!picture) return;
                picture_ = std::move(*picture);
                emit pictureChanged();
            });
        }
        if (open) requestOpen();
    });
}

void AttachmentItem::setMissing(const QString& text) {
    if (missing_ == text) return;
    missing_ = text;
    emit missingChanged();
}

void AttachmentItem::requestOpen() { thread_->openAttachmentFile(url_.toLocalFile(), opensInViewer_); }

}  // namespace qv
