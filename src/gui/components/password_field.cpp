/*
 * Puts an eye button over the right end of a text field and masks or shows the typed characters.
 * The hidden flag decides everything visible: the constructor, a press on the button and new
 * tooltip texts all end in render(), which derives echo mode, icon and tooltip from it. The button
 * is a child of the line edit and in no layout, so an event filter on the edit places it again at
 * every resize.
 */
#include "components/password_field.h"

#include "components/latin_punctuation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSvgRenderer>
#include <QToolButton>

namespace ostrel {

namespace {

constexpr int kIconSize = 18;
constexpr int kButtonSize = 28;
constexpr int kButtonInset = 6;

// Drawn like the rest of the icon set: 24-unit view box, round 1.8 strokes in one colour.
constexpr const char* kEyeOpen =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="%1" )"
    R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<path d="M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z"/>)"
    R"(<circle cx="12" cy="12" r="3"/></svg>)";
constexpr const char* kEyeCrossed =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="%1" )"
    R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<path d="M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z"/>)"
    R"(<circle cx="12" cy="12" r="3"/><path d="M4 4l16 16"/></svg>)";

QIcon eyeIcon(const char* svgTemplate) {
    const QString svg = QString::fromLatin1(svgTemplate).arg(QStringLiteral("#5F6B7A"));
    QSvgRenderer renderer(svg.toUtf8());
    QIcon icon;
    for (const int scale : {1, 2, 3}) {
        QPixmap pixmap(kIconSize * scale, kIconSize * scale);
        // A new pixmap starts with undefined content, so it is cleared before the strokes are
        // drawn on it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        // At scale 2 the pixmap has 36 pixels a side; the ratio makes it count as 18 units, a
        // sharper variant of the same icon rather than a larger one.
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The two eye icons, drawn once for all the password fields of the application and released
// with it.
class EyeIcons : public QObject {
public:
    explicit EyeIcons(QObject* parent)
        : QObject(parent), open(eyeIcon(kEyeOpen)), crossed(eyeIcon(kEyeCrossed)) {}

    const QIcon open;
    const QIcon crossed;
};

const EyeIcons& eyeIcons() {
    // The pointer turns null when the application object deletes the icons, so a call under a
    // later application object draws a new set. The application must exist before the first call,
    // since pixmaps need it.
    static QPointer<EyeIcons> icons;
    if (!icons)
        icons = new EyeIcons(QCoreApplication::instance());
    return *icons;
}

} // namespace

PasswordField::PasswordField(EditableText* text, QWidget* parent)
    : RequiredTextField(text, parent), m_eyeButton(new QToolButton(lineEdit())),
      m_openEyeIcon(eyeIcons().open), m_crossedEyeIcon(eyeIcons().crossed) {
    QLineEdit* edit = lineEdit();
    // "•" for every hidden character, whatever the style's own mask character is.
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    // Keeps the text from running under the button, which covers the edit's right end.
    edit->setTextMargins(0, 0, kButtonSize, 0);
    // The mask is drawn with the field's font: a Latin family first keeps it narrow and evenly
    // spaced in every language (the Han fonts draw "•" full width).
    useLatinPunctuation(edit);
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::returnPressed, this, [this] { emit submitted(lineEdit()->text()); });

    m_eyeButton->setAutoRaise(true);
    m_eyeButton->setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, but a click leaves the focus, and so the typing, in the line edit.
    m_eyeButton->setFocusPolicy(Qt::TabFocus);
    m_eyeButton->setIconSize(QSize(kIconSize, kIconSize));
    m_eyeButton->setFixedSize(kButtonSize, kButtonSize);
    connect(m_eyeButton, &QToolButton::clicked, this, [this] { setTextHidden(!m_textHidden); });
    render();
}

void PasswordField::setToggleToolTips(const QString& showText, const QString& hideText) {
    m_showText = showText;
    m_hideText = hideText;
    render();
}

void PasswordField::setTextHidden(bool hidden) {
    if (hidden == m_textHidden)
        return;
    m_textHidden = hidden;
    render();
}

void PasswordField::render() {
    lineEdit()->setEchoMode(m_textHidden ? QLineEdit::Password : QLineEdit::Normal);
    // The icon shows what a press leads to: the open eye while the text is hidden.
    m_eyeButton->setIcon(m_textHidden ? m_openEyeIcon : m_crossedEyeIcon);
    const QString tip = m_textHidden ? m_showText : m_hideText;
    m_eyeButton->setToolTip(tip);
    m_eyeButton->setAccessibleName(tip);
}

bool PasswordField::eventFilter(QObject* watched, QEvent* event) {
    // The edit already has its new size when this event arrives. The event is only observed, and
    // still reaches the edit.
    if (watched == lineEdit() && event->type() == QEvent::Resize)
        placeEyeButton();
    return RequiredTextField::eventFilter(watched, event);
}

void PasswordField::placeEyeButton() {
    // In an edit of 300 by 40 the button lands at x = 300 - 28 - 6 = 266 and y = (40 - 28) / 2 =
    // 6.
    const int x = lineEdit()->width() - kButtonSize - kButtonInset;
    const int y = (lineEdit()->height() - kButtonSize) / 2;
    m_eyeButton->move(x, y);
}

} // namespace ostrel
