#pragma once

#include "errors.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>

#include <memory>
#include <optional>

namespace ostrel {

// The body of a request that changes the server, as Qt's HTTP stack reads it. When a
// connection closes before any answer, Qt rewinds the body and sends the request again on a
// new connection; this body refuses to rewind, so Qt fails the request instead
// (QNetworkReply::ContentReSendError) and the request reaches the server at most once.
// A body of no bytes (a DELETE) is refused the same way. Hand it to Qt with
// QNetworkRequest::DoNotBufferUploadDataAttribute set, or Qt keeps a rewindable copy.
class SingleSendBody : public QIODevice {
public:
    explicit SingleSendBody(QByteArray bytes, QObject* parent = nullptr);
    // Streams the already open `file` from its start, without reading it whole.
    explicit SingleSendBody(std::unique_ptr<QFile> file, QObject* parent = nullptr);
    ~SingleSendBody() override;

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool atEnd() const override;
    // Only a seek that stays where the body is succeeds.
    bool seek(qint64 position) override;
    // Refused, and remembered: Qt asks for it only to send the request once more.
    bool reset() override;

    bool rewindRefused() const { return m_rewindRefused; }
    // Set when the file could not be read to the size it had when the request began (read
    // refused, or the file shortened while it was sent): the request then fails at once with
    // this instead of waiting for bytes that never come.
    const std::optional<FileSystemError>& readFailure() const { return m_readFailure; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    QByteArray m_bytes;
    std::unique_ptr<QFile> m_file;
    qint64 m_size = 0;
    bool m_rewindRefused = false;
    std::optional<FileSystemError> m_readFailure;
};

} // namespace ostrel
