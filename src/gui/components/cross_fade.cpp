/*
 * Grabs the window into a label laid on top of it and fades that label out. The grab happens at
 * once, so the call must come before the new look is applied. The label owns the effect and the
 * animation, and its deletion at the end of the fade frees all three. The returned pointer dies
 * with the fade, so keep it in a QPointer.
 */
#include "components/cross_fade.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

namespace ostrel {

QWidget* crossFadeFromCurrentLook(QWidget* window, std::chrono::milliseconds duration) {
    if (!window || !window->isVisible() || window->size().isEmpty() || duration.count() <= 0)
        return nullptr;
    auto* picture = new QLabel(window);
    picture->setObjectName(QStringLiteral("themeCrossFade"));
    // Taken while the label is still hidden, so the picture does not contain itself.
    picture->setPixmap(window->grab());
    picture->setGeometry(window->rect());
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->setFocusPolicy(Qt::NoFocus);
    auto* opacity = new QGraphicsOpacityEffect(picture);
    opacity->setOpacity(1.0);
    picture->setGraphicsEffect(opacity);
    picture->show();
    picture->raise();

    auto* fade = new QPropertyAnimation(opacity, "opacity", picture);
    fade->setDuration(int(duration.count()));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(fade, &QPropertyAnimation::finished, picture, &QObject::deleteLater);
    fade->start();
    return picture;
}

} // namespace ostrel
