// One attachment of a thread as its view shows it: the file chip's texts and
// what is known about the file: its local copy once resolved, the decoded
// picture of an image, and why it cannot be opened. The thread model keeps
// one per attachment id for the model's life, so the list's delegates, which
// come and go as they scroll, never resolve, probe or decode a file twice.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "core_client/records.h"

namespace qv {

class ThreadModel;

class AttachmentItem : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ThreadModel")
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString sizeLine READ sizeLine CONSTANT)
    Q_PROPERTY(QString symbol READ symbol CONSTANT)
    Q_PROPERTY(QString tint READ tint CONSTANT)
    Q_PROPERTY(QString missing READ missing NOTIFY missingChanged)
    Q_PROPERTY(bool isMissing READ isMissing NOTIFY missingChanged)
    Q_PROPERTY(QUrl url READ url NOTIFY urlChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY pictureChanged)

public:
    AttachmentItem(core_client::Attachment attachment, ThreadModel* thread);

    const core_client::Attachment& attachment() const { return attachment_; }
    QString name() const;
    QString sizeLine() const;
    QString symbol() const;
    QString tint() const;
    bool isImage() const;
    QString missing() const { return missing_; }
    bool isMissing() const { return !missing_.isEmpty(); }
    QUrl url() const { return url_; }
    QImage picture() const { return picture_; }
    bool hasPicture() const { return !picture_.isNull(); }
    QSize pictureSize() const { return picture_.size(); }

    // The view came on screen: an image resolves and decodes its file, any
    // other file asks once whether the backup holds it.
    Q_INVOKABLE void appear();
    // A click on the chip: resolves the file when not yet done, then opens
    // it: in its default application when the open policy allows, otherwise
    // shown in its folder (ThreadModel::openAttachmentFile).
    Q_INVOKABLE void activate();
    // A double click on the picture: opens the known file the same way.
    Q_INVOKABLE void openPreview();

signals:
    void missingChanged();
    void urlChanged();
    void pictureChanged();

private:
    friend class ThreadModel;
    void resolve(bool thenOpen);
    void setMissing(const QString& text);
    void requestOpen();

    core_client::Attachment attachment_;
    ThreadModel* thread_;
    QUrl url_;
    bool opensInViewer_ = false;
    QImage picture_;
    QString missing_;
    bool resolving_ = false;
    bool openWhenResolved_ = false;
    bool probed_ = false;
    bool decoded_ = false;
};

}  // namespace qv
