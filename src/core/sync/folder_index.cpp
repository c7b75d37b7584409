#include "sync/folder_index.h"

#include <QHash>

#include <algorithm>
#include <cerrno>

namespace ostrel {

// Takes what a walk finds into the records: the directory being read at the bottom of the stack;
// below it, a sub-directory the index holds unchanged (same directory, not replaced) keeps its
// record and is not walked, and any other is walked whole into new records.
class FolderIndex::Sink : public ScanSink {
public:
    Sink(FolderIndex& index, Record& top, std::vector<std::string>& walkedNow)
        : m_index(index), m_walkedNow(walkedNow) {
        m_stack.push_back(&top);
    }

    void file(LocalFileEntry&& entry, qint64) override {
        m_stack.back()->files.push_back(std::move(entry));
    }
    void failure(QString line) override { mark(Marker::Kind::Failure, std::move(line), {}); }
    void skipped(QString name) override { mark(Marker::Kind::Skipped, std::move(name), {}); }

    bool enterDirectory(const std::string& relative, const localfs::Descriptor&) override {
        mark(Marker::Kind::Child, {}, relative);
        // Watched before it is listed, so that nothing written meanwhile goes unseen. The
        // system gives a directory it watches already the same number: a directory the index
        // holds under that number is the same one, unchanged but for what its own
        // notifications tell. A directory removed and made again gets a new number (even
        // where it gets the old inode), and is read anew.
        const int number = m_index.watch(relative);
        const auto held = m_index.m_records.find(relative);
        if (held != m_index.m_records.end()) {
            if (m_stack.size() == 1 && number >= 0 && held->second.watch == number)
                return false;
            m_index.removeSubtree(relative, number);
        }
        Record& record = m_index.m_records[relative];
        record.watch = number;
        if (number >= 0)
            m_index.m_byWatch[number] = relative;
        m_walkedNow.push_back(relative);
        ++m_index.m_directoriesRead;
        m_stack.push_back(&record);
        return true;
    }
    void leaveDirectory() override { m_stack.pop_back(); }

private:
    void mark(Marker::Kind kind, QString text, std::string child) {
        Record& record = *m_stack.back();
        record.markers.push_back(
            {quint32(record.files.size()), kind, std::move(text), std::move(child)});
    }

    FolderIndex& m_index;
    std::vector<std::string>& m_walkedNow;
    std::vector<Record*> m_stack;
};

FolderIndex::FolderIndex(QString folder, std::shared_ptr<const localfs::Descriptor> notifications,
                         int maxWatches)
    : m_folder(std::move(folder)), m_base(m_folder.endsWith(u'/') ? m_folder : m_folder + u'/'),
      m_notifications(std::move(notifications)), m_maxWatches(maxWatches) {}

FolderIndex::~FolderIndex() {
    if (m_notifications && m_notifications->isValid()) {
        for (const auto& [watchNumber, relative] : m_byWatch)
            localfs::unwatchDirectory(*m_notifications, watchNumber);
    }
}

QString FolderIndex::absolute(const std::string& relative) const {
    if (relative.empty())
        return m_folder;
    return m_base + QString::fromUtf8(relative.data(), qsizetype(relative.size()) - 1);
}

int FolderIndex::watch(const std::string& relative) {
    if (!m_notifications || !m_notifications->isValid()) {
        m_watchIncomplete = true;
        return -1;
    }
    const auto held = m_records.find(relative);
    const bool watchedAlready = held != m_records.end() && held->second.watch >= 0;
    if (!watchedAlready && m_maxWatches >= 0 && m_byWatch.size() >= std::size_t(m_maxWatches)) {
        m_watchIncomplete = true;
        return -1;
    }
    const int number = localfs::watchDirectory(*m_notifications, absolute(relative));
    if (number < 0) {
        m_watchIncomplete = true;
        return -1;
    }
    // A directory watched under another name before (moved) keeps its number: it is this one's
    // now.
    const auto earlier = m_byWatch.find(number);
    if (earlier != m_byWatch.end() && earlier->second != relative) {
        const auto moved = m_records.find(earlier->second);
        if (moved != m_records.end() && moved->second.watch == number)
            moved->second.watch = -1;
    }
    m_byWatch[number] = relative;
    return number;
}

void FolderIndex::removeSubtree(const std::string& relative, int keep) {
    const auto found = m_records.find(relative);
    if (found == m_records.end())
        return;
    Record record = std::move(found->second);
    m_records.erase(found);
    for (const Marker& marker : record.markers) {
        if (marker.kind == Marker::Kind::Child)
            removeSubtree(marker.child);
    }
    if (record.watch >= 0 && record.watch != keep) {
        const auto owner = m_byWatch.find(record.watch);
        if (owner != m_byWatch.end() && owner->second == relative) {
            m_byWatch.erase(owner);
            if (m_notifications && m_notifications->isValid())
                localfs::unwatchDirectory(*m_notifications, record.watch);
        }
    }
}

void FolderIndex::compareFiles(const Record* before, const Record& after,
                               QList<LocalFileEntry>& changed) {
    if (!before) {
        for (const LocalFileEntry& file : after.files)
            changed.append(file);
        return;
    }
    QHash<QString, const LocalFileEntry*> earlier;
    earlier.reserve(qsizetype(before->files.size()));
    for (const LocalFileEntry& file : before->files)
        earlier.insert(file.relativePath, &file);
    for (const LocalFileEntry& file : after.files) {
        const LocalFileEntry* old = earlier.value(file.relativePath);
        if (!old || old->sizeBytes != file.sizeBytes || old->modifiedAt != file.modifiedAt ||
            old->modifiedAtMicros != file.modifiedAtMicros)
            changed.append(file);
    }
}

FolderIndex::Scan FolderIndex::rebuild() {
    Scan scan;
    m_directoriesRead = 0;
    const bool compare = m_built;
    std::unordered_map<std::string, Record> before = std::move(m_records);
    m_records.clear();
    // Every directory is watched again below; a number the system hands out again stays.
    std::unordered_map<int, std::string> watchedBefore = std::move(m_byWatch);
    m_byWatch.clear();
    m_watchIncomplete = false;
    m_built = false;

    if (isScannableFolder(m_folder)) {
        Record& root = m_records[std::string()];
        root.watch = watch(std::string());
        localfs::Descriptor dir = localfs::openDirectory(m_folder);
        std::vector<std::string> walked;
        Sink sink(*this, root, walked);
        ++m_directoriesRead;
        walkDirectory(m_folder, dir, std::string(), sink);
        m_built = true;
        if (compare) {
            for (const auto& [relative, record] : m_records) {
                const auto old = before.find(relative);
                compareFiles(old == before.end() ? nullptr : &old->second, record, scan.changed);
            }
        }
        scan.result = assemble();
    } else {
        m_records.clear();
    }
    scan.directoriesRead = m_directoriesRead;
    if (m_notifications && m_notifications->isValid()) {
        for (const auto& [number, relative] : watchedBefore) {
            if (!m_byWatch.count(number))
                localfs::unwatchDirectory(*m_notifications, number);
        }
    }
    return scan;
}

bool FolderIndex::relist(const std::string& relative, std::vector<std::string>& walkedNow,
                         QList<LocalFileEntry>& changed) {
    // Opened one name at a time from the folder, never through a link, as the walk does.
    localfs::Descriptor dir = localfs::openDirectory(m_folder);
    std::size_t start = 0;
    while (dir.isValid() && start < relative.size()) {
        const std::size_t slash = relative.find('/', start);
        const std::string name = relative.substr(start, slash - start);
        dir = localfs::openDirectoryNoFollow(dir, QByteArray::fromStdString(name));
        start = slash + 1;
    }
    if (!dir.isValid())
        return false;
    Record& record = m_records[relative];
    // Another directory in its place (a new watch number): its parent reads it anew.
    const int number = watch(relative);
    if (number < 0 || number != record.watch)
        return false;

    Record before = std::move(record);
    record = Record{};
    record.watch = before.watch;
    Sink sink(*this, record, walkedNow);
    ++m_directoriesRead;
    walkDirectory(m_folder, dir, relative, sink);
    // m_records may have grown meanwhile: look the record up again.
    const Record& after = m_records[relative];
    compareFiles(&before, after, changed);

    // Sub-directories that are no longer there go with everything below them.
    std::vector<std::string> still;
    for (const Marker& marker : after.markers) {
        if (marker.kind == Marker::Kind::Child)
            still.push_back(marker.child);
    }
    for (const Marker& marker : before.markers) {
        if (marker.kind == Marker::Kind::Child &&
            std::find(still.begin(), still.end(), marker.child) == still.end())
            removeSubtree(marker.child);
    }
    return true;
}

FolderIndex::Scan FolderIndex::rescan(const std::vector<int>& watches) {
    if (!m_built)
        return rebuild();
    std::vector<std::string> dirty;
    for (const int number : watches) {
        const auto found = m_byWatch.find(number);
        if (found != m_byWatch.end())
            dirty.push_back(found->second);
    }
    // Shallow first, so that a directory walked anew below a re-read one is not read twice.
    std::sort(dirty.begin(), dirty.end(), [](const std::string& a, const std::string& b) {
        const auto depth = [](const std::string& path) {
            return std::count(path.begin(), path.end(), '/');
        };
        return depth(a) != depth(b) ? depth(a) < depth(b) : a < b;
    });
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());

    Scan scan;
    m_directoriesRead = 0;
    std::vector<std::string> walkedNow;
    for (std::size_t i = 0; i < dirty.size(); ++i) {
        const std::string relative = dirty[i];
        if (!m_records.count(relative))
            continue; // gone with a directory above it
        if (std::find(walkedNow.begin(), walkedNow.end(), relative) != walkedNow.end())
            continue; // walked whole in this scan already
        if (!relist(relative, walkedNow, scan.changed)) {
            if (relative.empty())
                return rebuild(); // the folder itself went or was replaced
            // Unreadable or replaced: its parent tells what is there now.
            const std::size_t cut = relative.rfind('/', relative.size() - 2);
            const std::string parent =
                cut == std::string::npos ? std::string() : relative.substr(0, cut + 1);
            if (std::find(dirty.begin() + qsizetype(i), dirty.end(), parent) == dirty.end())
                dirty.push_back(parent);
        }
    }
    scan.result = assemble();
    scan.directoriesRead = m_directoriesRead;
    return scan;
}

ScanDirectoryResult FolderIndex::assemble() const {
    ScanAssembly assembly;
    const auto visit = [&](const auto& self, const std::string& relative) -> void {
        const auto found = m_records.find(relative);
        if (found == m_records.end())
            return;
        const Record& record = found->second;
        std::size_t next = 0;
        const auto filesUpTo = [&](std::size_t end) {
            for (; next < end && next < record.files.size(); ++next) {
                LocalFileEntry entry = record.files[next];
                const qint64 micros = modificationMicros(entry);
                assembly.add(std::move(entry), micros);
            }
        };
        for (const Marker& marker : record.markers) {
            filesUpTo(marker.filesBefore);
            switch (marker.kind) {
            case Marker::Kind::Failure:
                assembly.failures.append(marker.text);
                break;
            case Marker::Kind::Skipped:
                assembly.skippedNames.append(marker.text);
                break;
            case Marker::Kind::Child:
                self(self, marker.child);
                break;
            }
        }
        filesUpTo(record.files.size());
    };
    visit(visit, std::string());
    return assembly.finish();
}

} // namespace ostrel
