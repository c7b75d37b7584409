/*
 * Holds the ordered list of navigation entries, built on the first call and then shared by
 * reference, and maps an entry's key to its translated label.
 */
#include "components/nav_item.h"

#include "localization/app_strings.h"

namespace ostrel {

const QList<NavItem>& navItems() {
    static const QList<NavItem> items{
        {QStringLiteral("transfer"), IconName::SharedFolder},
        {QStringLiteral("logs"), IconName::ReceiptList},
    };
    return items;
}

QString navLabel(const QString& key, const AppStrings& strings) {
    if (key == u"transfer") {
        return strings.navTransfer();
    }
    if (key == u"logs") {
        return strings.navLogs();
    }
    return key;
}

} // namespace ostrel
