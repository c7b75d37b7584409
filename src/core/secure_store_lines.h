#pragma once

#include "platform/preferences.h"

#include <QString>

namespace ostrel {

// The activity line that tells the person what became of the login data when the secure store
// (the keyring) did not do what was asked, and what was done about it later.
QString secureStoreActivityLine(Preferences::SecureStoreEvent event);

} // namespace ostrel
