#include "components/latin_punctuation.h"

#include "theme.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QPointer>
#include <QWidget>

namespace ostrel {

namespace {

void applyLatinPunctuation(QWidget* widget) {
    QFont font = widget->font();
    font.setFamilies(latinPunctuationFamilies(QApplication::font().families()));
    widget->setFont(font);
}

// Applies the families again to every widget that uses them when the application font changes.
// One filter on the application object serves all of them.
class LatinPunctuationKeeper : public QObject {
public:
    static LatinPunctuationKeeper& instance() {
        static auto* keeper = new LatinPunctuationKeeper;
        return *keeper;
    }
    void keep(QWidget* widget) { m_widgets.append(widget); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::ApplicationFontChange) {
            m_widgets.removeAll(nullptr);
            for (const QPointer<QWidget>& widget : std::as_const(m_widgets)) {
                applyLatinPunctuation(widget);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    LatinPunctuationKeeper() : QObject(qApp) { qApp->installEventFilter(this); }
    QList<QPointer<QWidget>> m_widgets;
};

} // namespace

QStringList latinPunctuationFamilies(const QStringList& families) {
    const QString latin = systemFontFamilies({QStringLiteral("Arial")}).value(0);
    QStringList result{latin};
    for (const QString& family : families) {
        if (!result.contains(family)) {
            result.append(family);
        }
    }
    return result;
}

QFont withLatinPunctuation(const QFont& font) {
    QFont latin = font;
    latin.setFamilies(latinPunctuationFamilies(font.families()));
    return latin;
}

void useLatinPunctuation(QWidget* widget) {
    static constexpr char kept[] = "ostrelLatinPunctuation";
    if (widget->property(kept).toBool()) {
        return;
    }
    widget->setProperty(kept, true);
    // The application font changes with the language; the widget's own families follow it.
    LatinPunctuationKeeper::instance().keep(widget);
    applyLatinPunctuation(widget);
}

} // namespace ostrel
