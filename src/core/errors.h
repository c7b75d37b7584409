#pragma once

#include <QString>

#include <exception>
#include <string>

namespace ostrel {

// Base of every failure the client raises. text() is the failure's text form: what the
// activity log and transient messages show after userErrorMessage() strips the kind prefix.
class Failure : public std::exception {
public:
    explicit Failure(QString text) : m_text(std::move(text)), m_utf8(m_text.toStdString()) {}
    const QString& text() const { return m_text; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_text;
    std::string m_utf8;
};

// The program's own failures: a fixed message for the user, text form "Bad state: " + message.
class StateError : public Failure {
public:
    explicit StateError(const QString& message)
        : Failure(QStringLiteral("Bad state: ") + message), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A file-system failure with the operating system's error code (errno), 0 when unknown.
class FileSystemError : public Failure {
public:
    FileSystemError(const QString& message, const QString& path, int osErrorCode)
        : Failure(describe(message, path, osErrorCode)), m_path(path), m_osErrorCode(osErrorCode) {}
    const QString& path() const { return m_path; }
    int osErrorCode() const { return m_osErrorCode; }

    // Builds the error from errno after a failed system call on path.
    static FileSystemError fromErrno(const QString& message, const QString& path, int error);

private:
    static QString describe(const QString& message, const QString& path, int osErrorCode);
    QString m_path;
    int m_osErrorCode;
};

// A request that got no (complete) answer within its time limit.
class TimeoutError : public Failure {
public:
    explicit TimeoutError(const QString& text) : Failure(text) {}
};

// A request that failed below HTTP: connection refused or dropped, TLS failure, and the like.
class NetworkError : public Failure {
public:
    explicit NetworkError(const QString& text) : Failure(text) {}
};

// Data that does not have the expected form (a body that is not JSON, a missing member).
class FormatError : public Failure {
public:
    explicit FormatError(const QString& text)
        : Failure(QStringLiteral("FormatException: ") + text) {}
};

// The text form of any exception: Failure::text(), or what() of a foreign exception.
QString failureText(const std::exception& failure);

} // namespace ostrel
