/*
 * Builds the text of a login entry, works out its path, and writes or removes the file there. The
 * text and path functions touch no file, so a caller combines them: path first, then text, then
 * the write. The program's path passes through the Exec escaping on its way into the text.
 */
#include "desktop/autostart_entry.h"

#include "errors.h"
#include "sync/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>

namespace ostrel {

QString desktopExecArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString exec;
    if (quote) {
        exec += u'"';
        // Two layers of escaping, in this order: for /opt/a$b the loop gives "/opt/a\$b" in
        // quotes, and the last replace doubles the backslash to \\$. Doubling first would leave
        // the backslashes added here single, to be used up by the first reading.
        for (const QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                exec += u'\\';
            exec += c;
        }
        exec += u'"';
    } else {
        exec = argument;
    }
    exec.replace(u'%', QStringLiteral("%%"));
    // The Exec key is a string value, whose own escapes are read before the quoting above.
    exec.replace(u'\\', QStringLiteral("\\\\"));
    return exec;
}

QString autostartEntryText(const QString& program, const QString& appId) {
    // The three values go in through one arg() call, which substitutes them in a single pass; with
    // chained calls, a program path containing "%2" would be taken for a placeholder.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.4\n"
                          "Name=Ostrel Desktop\n"
                          "Name[ko]=오스트렐\n"
                          "Comment=Keeps your group folders in step from the tray\n"
                          "Exec=%1 --%2\n"
                          "Icon=%3\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(desktopExecArgument(program), QString::fromLatin1(kStartInTrayOption), appId);
}

QString autostartEntryPath(const QString& configHome, const QString& appId) {
    return QDir(configHome).filePath(QStringLiteral("autostart/%1.desktop").arg(appId));
}

QString autostartEntryPath(const QString& appId) {
    return autostartEntryPath(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), appId);
}

void writeAutostartEntry(const QString& path, const QString& text) {
    const QString directory = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(directory))
        throw FileSystemError(QStringLiteral("Cannot create directory"), directory, 0);
    replaceFileAtomically(path, text.toUtf8());
}

void removeAutostartEntry(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // An entry that is already gone counts as removed, so turning the setting off twice succeeds.
    if (std::remove(native.constData()) != 0 && errno != ENOENT)
        throw FileSystemError::fromErrno(QStringLiteral("Cannot delete file"), path, errno);
}

} // namespace ostrel
