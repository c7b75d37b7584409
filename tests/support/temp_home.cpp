/*
 * Redirects the home variables in the constructor, saving each earlier value first, and puts them
 * back in the destructor. Without a valid directory nothing is saved or changed, so there is
 * nothing to restore.
 */
#include "temp_home.h"

#include <QDir>

namespace ostrel::test {

TempHome::TempHome() {
    if (!m_dir.isValid())
        return;
    const QList<std::pair<QByteArray, QString>> variables{
        {"HOME", m_dir.path()},
        {"XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral(".config"))},
        {"XDG_DATA_HOME", m_dir.filePath(QStringLiteral(".local/share"))},
        {"XDG_CACHE_HOME", m_dir.filePath(QStringLiteral(".cache"))},
    };
    for (const auto& [name, value] : variables) {
        // An empty optional marks a variable that was unset, as distinct from one set to an empty
        // value.
        m_saved.append({name, qEnvironmentVariableIsSet(name.constData())
                                  ? std::optional<QByteArray>(qgetenv(name.constData()))
                                  : std::nullopt});
        QDir().mkpath(value);
        qputenv(name.constData(), value.toUtf8());
    }
}

TempHome::~TempHome() {
    for (const auto& [name, value] : m_saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

} // namespace ostrel::test
