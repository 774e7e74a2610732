// An attachment's decoded picture drawn into a rounded rectangle with a
// hairline border: the attachment preview. Painted with QPainter, so it looks
// the same with every scene graph backend (shader masks draw nothing in
// software). It reads the picture from the attachment itself: QML has no type
// for a QImage.
#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include "thread/attachment_item.h"

namespace qv {

class RoundedPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qv::AttachmentItem* attachment READ attachment WRITE setAttachment NOTIFY attachmentChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY borderColorChanged)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY borderWidthChanged)

public:
    explicit RoundedPicture(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

    AttachmentItem* attachment() const { return attachment_; }
    void setAttachment(AttachmentItem* attachment);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    qreal borderWidth() const { return borderWidth_; }
    void setBorderWidth(qreal width);

signals:
    void attachmentChanged();
    void radiusChanged();
    void borderColorChanged();
    void borderWidthChanged();

private:
    QPointer<AttachmentItem> attachment_;
    qreal radius_ = 0;
    QColor borderColor_ = Qt::transparent;
    qreal borderWidth_ = 0;
};

}  // namespace qv
