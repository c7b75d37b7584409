// Local paths for the server's relative paths, and cleaned file names. A server path always
// gives a path inside the group folder whose every step is one cleaned name; a cleaned name is
// one name: not empty, without separators or the other refused characters, without white space
// at its ends or runs of it. The input is read as UTF-8, as a listing's text is.
#include "fuzz_input.h"
#include "sync/safe_path.h"

#include <QDir>
#include <QStringList>

using namespace ostrel;

namespace {
const QString kFolder = QStringLiteral("/home/member/Documents/Ostrel/groups/group_7");

void requireOneName(const QString& name, const QString& input) {
    const QString detail = QStringLiteral("[%1] -> [%2]").arg(input, name);
    fuzz::require(!name.isEmpty(), "a cleaned name is not empty", detail);
    for (const QChar c : name) {
        fuzz::require(!QStringLiteral("\\/:*?\"<>|").contains(c) && c != QChar(0),
                      "a cleaned name has no refused character", detail);
    }
    fuzz::require(!name.front().isSpace() && !name.back().isSpace(),
                  "a cleaned name has no white space at its ends", detail);
    for (qsizetype i = 1; i < name.size(); ++i)
        fuzz::require(!(name[i].isSpace() && name[i - 1].isSpace()),
                      "a cleaned name has no run of white space", detail);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString relative =
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    const QString path = safeLocalPathForRelativePath(kFolder, relative);
    const QString detail = QStringLiteral("[%1] -> [%2]").arg(relative, path);
    fuzz::require(path.startsWith(kFolder + u'/'), "the local path is inside the folder", detail);
    fuzz::require(QDir::cleanPath(path) == path, "the local path takes no step out or in place",
                  detail);
    const QStringList steps = path.mid(kFolder.size() + 1).split(u'/');
    for (const QString& step : steps) {
        requireOneName(step, relative);
        fuzz::require(step != u"." && step != u"..", "no step of the local path is a dot name",
                      detail);
    }

    // Every dropped or listed name is cleaned alone too. A name that cleans to "." or ".." is
    // dropped by the local path above and refused as a file name by the import's
    // no-replace rename: each caller checks for the two.
    requireOneName(sanitizeFileName(relative), relative);
    return 0;
}
