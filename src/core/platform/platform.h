#pragma once

#include "platform/credential_store.h"
#include "platform/folder_picker.h"
#include "platform/http_transport.h"
#include "platform/network_status.h"
#include "platform/preferences_store.h"
#include "platform/url_opener.h"
#include "platform/version_reader.h"

#include <memory>

namespace ostrel {

class WindowFrame; // the host's main window (the gui library's platform/window_frame.h)

// The facilities the host registers at start and the library reads. Tests register
// temporary-directory or fake ones. Nothing here is global: the registry is passed in.
struct Platform {
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<HttpTransport> http;
    std::shared_ptr<FolderPicker> folderPicker;
    std::shared_ptr<VersionReader> version;
    std::shared_ptr<UrlOpener> urlOpener;
    // What the system says of the network; none: it does not say (automatic sync backs off).
    std::shared_ptr<NetworkStatus> network;
    // Not owned: the host's window outlives everything the library starts.
    WindowFrame* windowFrame = nullptr;
};

} // namespace ostrel
