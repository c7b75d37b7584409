#include "platform/single_send_body.h"

#include <cstring>

namespace ostrel {

SingleSendBody::SingleSendBody(QByteArray bytes, QObject* parent)
    : QIODevice(parent), m_bytes(std::move(bytes)), m_size(m_bytes.size()) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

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
    const qint64 wanted = qMin(maxSize, m_size - pos());
    if (wanted <= 0)
        return 0;
    if (m_file)
        return m_file->read(data, wanted);
    std::memcpy(data, m_bytes.constData() + pos(), static_cast<std::size_t>(wanted));
    return wanted;
}

qint64 SingleSendBody::writeData(const char*, qint64) {
    return -1;
}

} // namespace ostrel
