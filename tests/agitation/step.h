#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel::agitation {

// One step of a sequence: the name of its kind and its arguments, as text that can be printed
// and pasted back. An argument is raw bytes (a file name need not be UTF-8); its text form
// escapes as %XX the bytes that are not UTF-8 text and the blank, "%", ";", '"', "\" and the
// control characters, so a step is one line without blanks inside an argument. Arguments are
// never empty.
struct Step {
    QString kind;
    QList<QByteArray> args;

    QByteArray arg(qsizetype i) const { return args.value(i); }
    QString text(qsizetype i) const { return QString::fromUtf8(args.value(i)); }
    int number(qsizetype i) const { return args.value(i).toInt(); }

    QString toText() const;
    // Reads toText() back; nullopt for an empty line.
    static std::optional<Step> fromText(const QString& line);
    bool operator==(const Step&) const = default;
};

QString escapeArgument(const QByteArray& bytes);
QByteArray unescapeArgument(const QString& text);

// Steps separated by ";" (as scripts/agitate --steps takes them) and back.
QString sequenceText(const QList<Step>& steps);
QList<Step> sequenceFromText(const QString& text);

// The steps as the rows of a C++ string list, ready to paste as a regression case.
QString sequenceAsCode(const QList<Step>& steps);

} // namespace ostrel::agitation
