#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace ostrel {

struct AppVersion {
    QString version;
    QString buildNumber;
};

// Reads the application's version and build number; throws when they cannot be read.
class VersionReader {
public:
    virtual ~VersionReader() = default;
    virtual QCoro::Task<AppVersion> read() = 0;
};

// The version compiled in from the CMake project.
class CompiledVersionReader : public VersionReader {
public:
    QCoro::Task<AppVersion> read() override;
};

} // namespace ostrel
