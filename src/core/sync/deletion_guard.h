#pragma once

#include <QtGlobal>

namespace ostrel {

// True when a server clean-up that would delete `deleting` of the `total` files the server
// folder lists asks a second time: when it deletes all of them, or more than half of them and
// more than ten. An empty local folder (a wrong folder chosen, a disk not mounted) would
// otherwise empty the group's folder for every member after one click.
constexpr bool isMassDeletion(qint64 deleting, qint64 total) {
    if (deleting <= 0)
        return false;
    return deleting >= total || (deleting * 2 > total && deleting > 10);
}

} // namespace ostrel
