/*
 * Fits an attachment's picture into a rounded clip and strokes the border over its edge. Each
 * setter compares with the stored value first, so a repeated value neither signals nor repaints; a
 * change emits its signal and calls update(), which schedules paint(). The attachment's
 * pictureChanged leads to update() too, so a picture that arrives later is drawn without a new
 * property write.
 */
#include "thread/rounded_picture.h"

#include <QPainter>
#include <QPainterPath>

namespace qv {

RoundedPicture::RoundedPicture(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void RoundedPicture::paint(QPainter* painter) {
    const QRectF bounds(0, 0, width(), height());
    if (bounds.isEmpty()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius_, radius_);
    const QImage image = attachment_ ? attachment_->picture() : QImage();
    if (!image.isNull()) {
        painter->save();
        painter->setClipPath(shape);
        // The whole picture stays visible: 400 by 200 in a 100 by 100 item becomes 100 by 50,
        // centred with 25 free above and below.
        QSizeF fitted = QSizeF(image.size()).scaled(bounds.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), fitted);
        target.moveCenter(bounds.center());
        painter->drawImage(target, image);
        painter->restore();
    }
    if (borderWidth_ > 0 && borderColor_.alpha() > 0) {
        // A pen straddles its path, so the edge moves in by half the width to keep the stroke
        // inside the bounds: width 2 and radius 8 give inset 1 and radius 7.
        const qreal half = borderWidth_ / 2;
        QPainterPath edge;
        edge.addRoundedRect(bounds.adjusted(half, half, -half, -half), std::max<qreal>(0, radius_ - half),
                            std::max<qreal>(0, radius_ - half));
        painter->setPen(QPen(borderColor_, borderWidth_));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(edge);
    }
}

void RoundedPicture::setAttachment(AttachmentItem* attachment) {
    if (attachment_ == attachment) return;
    // Otherwise the former attachment's pictureChanged would go on repainting this item.
    if (attachment_) disconnect(attachment_, nullptr, this, nullptr);
    attachment_ = attachment;
    if (attachment_) connect(attachment_, &AttachmentItem::pictureChanged, this, [this] { update(); });
    emit attachmentChanged();
    update();
}

void RoundedPicture::setRadius(qreal radius) {
    if (qFuzzyCompare(radius_, radius)) return;
    radius_ = radius;
    emit radiusChanged();
    update();
}

void RoundedPicture::setBorderColor(const QColor& color) {
    if (borderColor_ == color) return;
    borderColor_ = color;
    emit borderColorChanged();
    update();
}

void RoundedPicture::setBorderWidth(qreal width) {
    if (qFuzzyCompare(borderWidth_, width)) return;
    borderWidth_ = width;
    emit borderWidthChanged();
    update();
}

}  // namespace qv
