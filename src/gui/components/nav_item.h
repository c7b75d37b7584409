#pragma once

#include "components/icons.h"

#include <QList>
#include <QString>

namespace ostrel {

class AppStrings;

// One entry of the navigation: its key and icon.
struct NavItem {
    QString key;
    IconName icon;
};

// The entries in order: 0 "transfer" (the shared-folder page), 1 "logs" (the activity page).
const QList<NavItem>& navItems();

// The label of an entry: navTransfer for "transfer", navLogs for "logs", the key itself for any
// other key.
QString navLabel(const QString& key, const AppStrings& strings);

} // namespace ostrel
