// Whether the window is drawn in its dark or light appearance (QML: the singleton
// Appearance). It follows the application palette: a dark window colour means
// the desktop asked for dark. Screenshots and tests set it explicitly, which
// stops the following. Only the palette reads it; views never do.
#pragma once

#include <QObject>

namespace qv {

class Appearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)

public:
    explicit Appearance(QObject* parent = nullptr);

    bool dark() const { return dark_; }
    void setDark(bool dark);

signals:
    void darkChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followPalette();

    bool dark_ = false;
    bool fixed_ = false;
};

}  // namespace qv
