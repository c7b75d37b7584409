/*
 * Returns the version and build number compiled into the program, converted from UTF-8.
 */
#include "platform/version_reader.h"

#include "app_config.h"

namespace ostrel {

QCoro::Task<AppVersion> CompiledVersionReader::read() {
    co_return AppVersion{QString::fromUtf8(config::appVersion),
                         QString::fromUtf8(config::buildNumber)};
}

} // namespace ostrel
