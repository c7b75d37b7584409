/*
 * Turns desktop drags and key presses into signals, and paints a box that fades between two looks.
 * The drag handlers don't change the look themselves: they emit dragActiveChanged(), and the look
 * moves when setActive() is called, which sends one animation to 0 or 1. Each tick stores
 * m_progress and asks for a repaint, and paintEvent() derives colours, border and icons from that
 * number.
 */
#include "pages/file_drop_area.h"

#include "components/accessibility.h"
#include "components/ellipsis_label.h"
#include "components/icons.h"
#include "components/screen_style.h"
#include <QAccessible>
#include <QKeyEvent>

#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ostrel {

namespace {
// Blends each channel linearly, alpha included: t = 0 gives from, t = 1 gives to, and red 0.2 to
// 0.6 at t = 0.25 gives 0.3.
QColor mix(const QColor& from, const QColor& to, qreal t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}
} // namespace

FileDropArea::FileDropArea(QWidget* parent)
    : QWidget(parent), m_animation(new QVariantAnimation(this)), m_message(new QLabel(this)),
      m_path(new EllipsisLabel(Qt::ElideRight, 2, this)) {
    setObjectName(QStringLiteral("fileDropArea"));
    setAcceptDrops(true);
    // Also a button: the keyboard's way to add files is the file chooser.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleRole(this, QAccessible::Button);
    setFixedHeight(kHeight);
    m_animation->setDuration(kAnimationMs);
    // This curve does not overshoot, so the progress stays within 0 to 1, the range that mix() and
    // the icon opacities need.
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        update();
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    column->addStretch(1);
    // Must equal the 40 px icon plus the 8 px gap that paintEvent() puts above the message.
    column->addSpacing(48); // the icon is painted here
    setTextStyle(m_message, 14, QFont::Bold);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    setTextStyle(m_path, 12, QFont::Normal);
    setMuted(m_path);
    m_path->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(m_path);
    column->addStretch(1);
}

void FileDropArea::setActive(bool active) {
    if (active == m_active) {
        return;
    }
    m_active = active;
    m_animation->stop();
    // Starts from the look as drawn now, so a reversal at 0.4 runs back from 0.4 to 0 without a
    // jump.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(active ? 1.0 : 0.0);
    m_animation->start();
}

void FileDropArea::setTexts(const QString& message, const QString& path) {
    m_message->setText(message);
    m_path->setText(path);
    setAccessibleName(message);
    setAccessibleDescription(path);
}

QStringList FileDropArea::localPaths(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) {
        return paths;
    }
    // Web addresses are skipped, so a mixed drag yields just its local entries, in the order of
    // the drag.
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) {
            const QString path = url.toLocalFile();
            if (!path.isEmpty()) {
                paths.append(path);
            }
        }
    }
    return paths;
}

void FileDropArea::paintEvent(QPaintEvent*) {
    const ScreenColors colors = ScreenColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal t = m_progress;
    const qreal borderWidth = 1.0 + t;
    // A stroke is centred on its path, so the box is inset by half the pen, or the outer half
    // would be clipped.
    const QRectF box = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2,
                                               -borderWidth / 2);
    QPen pen(mix(colors.border.darker(112), colors.accent, t), borderWidth);
    if (t < 0.5) {
        pen.setStyle(Qt::DashLine);
        // Qt counts dashes in pen widths; the division keeps them 5 and 4 px long while the border
        // grows.
        pen.setDashPattern({5.0 / borderWidth, 4.0 / borderWidth});
    }
    painter.setPen(pen);
    painter.setBrush(mix(QColor(Qt::white), colors.tint, t));
    painter.drawRoundedRect(box, 12, 12);
    if (hasFocus()) {
        painter.setPen(QPen(colors.accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 10, 10);
    }

    // The icon sits above the message; the two looks cross-fade.
    const qreal size = 40;
    // Follows the label's position, which moves when the message wraps, because the stretches
    // centre the column.
    const QRectF iconRect(width() / 2.0 - size / 2, m_message->geometry().top() - 8 - size, size,
                          size);
    painter.setOpacity(1 - t);
    paintIcon(painter, iconRect, IconName::UploadFile, colors.accent);
    painter.setOpacity(t);
    paintIcon(painter, iconRect, IconName::DownloadDone, colors.accent);
}

// Refusing the enter event keeps Qt from sending this drag's moves and drop here, so the later
// handlers need not check again.
void FileDropArea::dragEnterEvent(QDragEnterEvent* event) {
    if (localPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // A copy, never a move, so that the drag's source has no reason to remove its files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit dragActiveChanged(true);
}

void FileDropArea::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FileDropArea::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Enter on the number pad carries KeypadModifier, so that one is masked out; with Ctrl, Alt or
    // Shift the key goes to the base class.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        emit browseRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FileDropArea::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void FileDropArea::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void FileDropArea::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
    emit dragActiveChanged(false);
}

void FileDropArea::dropEvent(QDropEvent* event) {
    const QStringList paths = localPaths(event->mimeData());
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Qt sends no leave event after a drop, so the active state must be ended here as well.
    emit dragActiveChanged(false);
    emit filesDropped(paths);
}

} // namespace ostrel
