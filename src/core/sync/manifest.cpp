// The local sync manifest: the signature of every file of a group folder as it was after the
// last sync, download or deletion, kept in ".ostrel/manifest.json".
#include "sync/manifest.h"

#include "errors.h"
#include "home_state.h"
#include "json_util.h"
#include "off_thread.h"
#include "request_helpers.h"
#include "sync/atomic_file.h"
#include "sync/local_fs.h"
#include "sync/paths.h"
#include "sync/signature.h"

#include <QFile>
#include <QFileInfo>

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

namespace {
constexpr int kMaxNesting = 512;
constexpr qsizetype kBytesPerEntry = 64;

// Reads the "files" member of a manifest in one streaming pass. Values that are objects or
// lists (not written by this program) are rebuilt so that their JSON text form can be kept.
class ManifestFilesReader {
public:
    using string_t = std::string;
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using binary_t = Json::binary_t;

    QHash<QString, QString> files;
    bool topIsObject = false;
    bool filesIsObject = false;
    QString error;

    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool value) { return scalar(Json(value)); }
    bool number_integer(number_integer_t value) { return scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return scalar(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return scalar(Json(value)); }
    bool binary(binary_t&) { return scalar(Json()); }

    bool string(string_t& value) {
        if (m_nested.empty() && inFilesObject()) {
            files.insert(m_fileKey, QString::fromStdString(value));
            return true;
        }
        return scalar(Json(std::move(value)));
    }

    bool key(string_t& value) {
        if (!m_nested.empty())
            m_nested.back().key = std::move(value);
        else if (m_depth == 1)
            m_topKey = std::move(value);
        else if (inFilesObject())
            m_fileKey = QString::fromStdString(value);
        return true;
    }

    bool start_object(std::size_t) { return startContainer(Json::object()); }
    bool start_array(std::size_t) { return startContainer(Json::array()); }
    bool end_object() { return endContainer(); }
    bool end_array() { return endContainer(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) {
        error = QString::fromUtf8(failure.what());
        return false;
    }

private:
    struct Frame {
        Json value;
        std::string key;
    };

    bool inFilesObject() const { return m_depth == 2 && m_inFiles; }
    bool isFilesMember() const { return m_depth == 1 && m_topKey == "files"; }

    bool scalar(Json value) {
        if (!m_nested.empty())
            addToParent(std::move(value));
        else if (inFilesObject())
            files.insert(m_fileKey, jsonTextForm(value));
        else if (isFilesMember())
            setFilesIsObject(false); // a later "files" member replaces an earlier one
        return true;
    }

    bool startContainer(Json container) {
        const bool isObject = container.is_object();
        if (!m_nested.empty() || inFilesObject()) {
            if (m_nested.size() >= kMaxNesting) {
                error = QStringLiteral("manifest nested too deeply");
                return false;
            }
            m_nested.push_back(Frame{std::move(container), {}});
        } else if (m_depth == 0) {
            topIsObject = isObject;
        } else if (isFilesMember()) {
            setFilesIsObject(isObject);
            m_inFiles = isObject;
        }
        ++m_depth;
        return true;
    }

    bool endContainer() {
        --m_depth;
        if (!m_nested.empty()) {
            Json done = std::move(m_nested.back().value);
            m_nested.pop_back();
            if (m_nested.empty())
                files.insert(m_fileKey, jsonTextForm(done));
            else
                addToParent(std::move(done));
        } else if (m_depth == 1) {
            m_inFiles = false;
        }
        return true;
    }

    void addToParent(Json value) {
        Frame& parent = m_nested.back();
        if (parent.value.is_object())
            parent.value[parent.key] = std::move(value);
        else
            parent.value.push_back(std::move(value));
    }

    void setFilesIsObject(bool isObject) {
        files.clear();
        filesIsObject = isObject;
    }

    int m_depth = 0;
    bool m_inFiles = false;
    std::string m_topKey;
    QString m_fileKey;
    std::vector<Frame> m_nested;
};

// The outcome of work done off the user-interface thread: failures cross threads as values.
// Reads and parses the manifest file (blocking). Throws FileSystemError or FormatError.
QHash<QString, QString> readManifestFile(const QString& path) {
    const localfs::Descriptor file = localfs::openForReading(path);
    if (!file.isValid())
        localfs::throwLastError(QStringLiteral("Cannot open file"), path);
    return manifestFilesFromText(localfs::readAll(file, QStringLiteral("Cannot read file"), path));
}

// Writes the manifest file in place of the old one (blocking). Throws FileSystemError.
void writeManifestFile(const QString& path, const QList<std::pair<QString, QString>>& entries,
                       const QDateTime& updatedAt) {
    localfs::makeDirectories(QFileInfo(path).path());
    replaceFileAtomically(path, manifestText(entries, updatedAt));
}
} // namespace

QString localSyncManifestPath(const QString& folderPath) {
    return folderPath + u'/' + kSyncMetaDirName.toString() + QStringLiteral("/manifest.json");
}

QList<std::pair<QString, QString>> manifestEntries(const QString& folderPath,
                                                   const QList<LocalFileEntry>& files) {
    QList<std::pair<QString, QString>> entries;
    if (folderPath.isEmpty())
        return entries;
    entries.reserve(files.size());
    QHash<QString, qsizetype> index;
    index.reserve(files.size());
    const QString base = folderPath.endsWith(u'/') ? folderPath : folderPath + u'/';
    for (const LocalFileEntry& file : files) {
        // The scan's own text of the path when it is the same (shared, not copied: a million
        // paths are tens of megabytes).
        const bool scannedBelow = file.path.size() == base.size() + file.relativePath.size() &&
                                  file.path.startsWith(base) &&
                                  file.path.endsWith(file.relativePath);
        QString key = scannedBelow ? file.relativePath : relativePath(folderPath, file.path);
        QString signature = localFileSignature(file);
        const auto found = index.constFind(key);
        if (found != index.constEnd()) {
            entries[*found].second = std::move(signature);
            continue;
        }
        index.insert(key, entries.size());
        entries.append({std::move(key), std::move(signature)});
    }
    return entries;
}

QList<std::pair<QString, QString>> manifestAfter(const QList<std::pair<QString, QString>>& present,
                                                 const QHash<QString, QString>& previous,
                                                 const InStep& inStep) {
    QList<std::pair<QString, QString>> manifest;
    manifest.reserve(present.size());
    for (const auto& [path, signature] : present) {
        const auto old = previous.constFind(path);
        const bool known = old != previous.constEnd();
        if (inStep.contains(path, known))
            manifest.append({path, signature});
        else if (known)
            manifest.append({path, *old});
    }
    return manifest;
}

QByteArray manifestText(const QList<std::pair<QString, QString>>& files,
                        const QDateTime& updatedAtUtc) {
    // Each path once, at its first place, with its last signature: the positions in `files`.
    QHash<QString, qsizetype> place; // path -> its number among the paths, from 1
    place.reserve(files.size());
    QList<qsizetype> first;
    QList<qsizetype> last;
    first.reserve(files.size());
    last.reserve(files.size());
    for (qsizetype index = 0; index < files.size(); ++index) {
        qsizetype& number = place[files.at(index).first];
        if (number == 0) {
            first.append(index);
            last.append(index);
            number = first.size();
        } else {
            last[number - 1] = index;
        }
    }
    place = {};

    // The text nlohmann's dump(2) gives for the document {"version", "updated_at", "files"},
    // written member by member: a document of a million members costs several allocations per
    // member to build and most of a second to free. Each string is still quoted and escaped by
    // nlohmann, invalid UTF-8 replaced as before.
    const auto quoted = [](const QString& text) {
        return Json(text.toStdString()).dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    QByteArray text;
    text.reserve(128 + files.size() * 72);
    text += "{\n  \"version\": 1,\n  \"updated_at\": ";
    text += quoted(utcTimestamp(updatedAtUtc));
    text += ",\n  \"files\": {";
    for (qsizetype number = 0; number < first.size(); ++number) {
        text += number == 0 ? "\n    " : ",\n    ";
        text += quoted(files.at(first.at(number)).first);
        text += ": ";
        text += quoted(files.at(last.at(number)).second);
    }
    text += first.isEmpty() ? "}\n}" : "\n  }\n}";
    return text;
}

QHash<QString, QString> manifestFilesFromText(const QByteArray& utf8) {
    ManifestFilesReader reader;
    // Sized once for about as many entries as the text holds (a path and a signature take
    // 60 bytes or more), instead of growing through twenty rehashes for a million files.
    reader.files.reserve(utf8.size() / kBytesPerEntry);
    const bool parsed = Json::sax_parse(utf8.constData(), utf8.constData() + utf8.size(), &reader);
    if (!parsed)
        throw FormatError(reader.error.isEmpty() ? QStringLiteral("malformed manifest")
                                                 : reader.error);
    if (!reader.topIsObject || !reader.filesIsObject)
        return {};
    return std::move(reader.files);
}

// ---- operations of the home state ----

QCoro::Task<QString> DesktopHomeState::localSyncManifestFile() {
    const QString folder = co_await ensureSharedFolder();
    co_return localSyncManifestPath(folder);
}

QList<std::pair<QString, QString>>
DesktopHomeState::buildLocalSyncManifest(const QList<LocalFileEntry>& files) const {
    return manifestEntries(localFolderPath.value_or(QString()), files);
}

QCoro::Task<> DesktopHomeState::saveLocalSyncManifest(QList<std::pair<QString, QString>> manifest) {
    const QString path = co_await localSyncManifestFile();
    const QDateTime updatedAt = m_deps.now().toUTC();
    // Formatting and writing a large manifest takes a while: done off the window's thread, where
    // the entries are also freed.
    QCoro::Task<bool> writing = offThread([path, manifest = std::move(manifest), updatedAt] {
        writeManifestFile(path, manifest, updatedAt);
        return true;
    });
    co_await writing;
}

QCoro::Task<QHash<QString, QString>> DesktopHomeState::loadLocalSyncManifest() {
    const QString path = co_await localSyncManifestFile();
    if (!QFileInfo(path).isFile())
        co_return QHash<QString, QString>();
    QCoro::Task<QHash<QString, QString>> reading =
        offThread([path] { return readManifestFile(path); });
    try {
        co_return co_await reading;
    } catch (const std::exception& failure) {
        log(QStringLiteral("로컬 동기화 기록 읽기 실패: ") + diagnosticErrorMessage(failure));
    }
    co_return QHash<QString, QString>();
}

} // namespace ostrel
