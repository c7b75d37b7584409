/*
 * Serves a byte array or an open file to Qt's HTTP code as a read-only device that moves forward
 * once. For bytes, readData() copies from the base class's pos(); the file keeps its own position,
 * which reads advance. A refused reset() and a failed file read are recorded in members, so the
 * sender can ask afterwards why the request ended.
 */
#include "platform/single_send_body.h"

#include <cerrno>
#include <cstring>

namespace ostrel {

SingleSendBody::SingleSendBody(QByteArray bytes, QObject* parent)
    : QIODevice(parent), m_bytes(std::move(bytes)), m_size(m_bytes.size()) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

// m_size is taken from m_file, not from the moved-from parameter, so m_file must stay declared
// before m_size.
SingleSendBody::SingleSendBody(std::unique_ptr<QFile> file, QObject* parent)
    : QIODevice(parent), m_file(std::move(file)), m_size(m_file->size()) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

SingleSendBody::~SingleSendBody() = default;

qint64 SingleSendBody::size() const {
    return m_size;
}

bool SingleSendBody::atEnd() const {
    return pos() >= m_size;
}

bool SingleSendBody::seek(qint64 position) {
    if (position != pos())
        return false;
    return QIODevice::seek(position);
}

bool SingleSendBody::reset() {
    m_rewindRefused = true;
    return false;
}

qint64 SingleSendBody::readData(char* data, qint64 maxSize) {
    // With m_size 10 and pos() 8, a request for 4 bytes is cut to 2.
    const qint64 wanted = qMin(maxSize, m_size - pos());
    if (wanted <= 0)
        return 0;
    if (m_file) {
        errno = 0;
        const qint64 got = m_file->read(data, wanted);
        if (got > 0)
            return got;
        // The end came before the size announced in Content-Length, or the read failed: -1
        // makes Qt end the request now (it would wait for more after a 0).
        const int error = errno;
        m_readFailure = got == 0
                            ? FileSystemError(QStringLiteral("File shortened while it was sent"),
                                              m_file->fileName(), 0)
                            : FileSystemError(QStringLiteral("Cannot read file"),
                                              m_file->fileName(), error != 0 ? error : EIO);
        return -1;
    }
    std::memcpy(data, m_bytes.constData() + pos(), static_cast<std::size_t>(wanted));
    return wanted;
}

qint64 SingleSendBody::writeData(const char*, qint64) {
    return -1;
}

} // namespace ostrel
