/*
 * Turns steps into one-line text and back. toText() joins the kind and its escaped arguments with
 * blanks, and sequenceText() joins steps with semicolons. The reading functions split at those
 * same characters, so escapeArgument() has to escape both inside an argument; unescapeArgument()
 * undoes it by plain percent-decoding.
 */
#include "step.h"

namespace ostrel::agitation {

namespace {
bool isPlain(char32_t c) {
    return c > 0x20 && c != 0x7f && c != u'%' && c != u';' && c != u'"' && c != u'\\';
}
} // namespace

QString escapeArgument(const QByteArray& bytes) {
    QString text;
    qsizetype i = 0;
    while (i < bytes.size()) {
        // The longest valid UTF-8 sequence at i (1 to 4 bytes) stays as it is.
        qsizetype length = 0;
        // The beginning of a multi-byte character is not valid by itself, so the first n that
        // passes covers exactly one character.
        for (qsizetype n = 1; n <= 4 && i + n <= bytes.size(); ++n) {
            if (QByteArrayView(bytes).sliced(i, n).isValidUtf8()) {
                length = n;
                break;
            }
        }
        const QString character = length ? QString::fromUtf8(bytes.mid(i, length)) : QString();
        if (length && (length > 1 || isPlain(char32_t(character.at(0).unicode())))) {
            text += character;
            i += length;
            continue;
        }
        // One byte is escaped and the scan resumes at the next: a blank becomes %20, a stray 0xFF
        // becomes %FF.
        text += QStringLiteral("%%1").arg(uint(uchar(bytes[i])), 2, 16, QChar(u'0')).toUpper();
        ++i;
    }
    return text;
}

QByteArray unescapeArgument(const QString& text) {
    return QByteArray::fromPercentEncoding(text.toUtf8());
}

QString Step::toText() const {
    QString line = kind;
    for (const QByteArray& arg : args)
        line += u' ' + escapeArgument(arg);
    return line;
}

std::optional<Step> Step::fromText(const QString& line) {
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::nullopt;
    Step step{words.first(), {}};
    for (qsizetype i = 1; i < words.size(); ++i)
        step.args.append(unescapeArgument(words[i]));
    return step;
}

QString sequenceText(const QList<Step>& steps) {
    QStringList lines;
    for (const Step& step : steps)
        lines.append(step.toText());
    return lines.join(QStringLiteral("; "));
}

QList<Step> sequenceFromText(const QString& text) {
    QList<Step> steps;
    for (const QString& line : text.split(u';')) {
        // Empty parts give no step, so a trailing semicolon does no harm.
        if (std::optional<Step> step = Step::fromText(line))
            steps.append(*step);
    }
    return steps;
}

QString sequenceAsCode(const QList<Step>& steps) {
    QStringList rows;
    // Quotes and backslashes in arguments are already escaped as %22 and %5C, so the arguments can
    // stand in a string literal unchanged.
    for (const Step& step : steps)
        rows.append(QStringLiteral("        \"") + step.toText() + u'"');
    return QStringLiteral("QStringList{\n") + rows.join(QStringLiteral(",\n")) +
           QStringLiteral("}");
}

} // namespace ostrel::agitation
