/*
 * Turns the outcome of one automatic run into at most one notification, collecting a line per
 * event and returning none when no line was collected.
 */
#include "desktop/run_notice.h"

#include "localization/app_strings.h"

#include <QStringList>

namespace ostrel {

std::optional<Notice> autoRunNotice(const AutoRunOutcome& outcome, bool failedBefore,
                                    const QString& groupName, const AppStrings& strings) {
    QStringList lines;
    if (outcome.received > 0)
        lines.append(strings.filesArrived(outcome.received));
    if (outcome.kept > 0)
        lines.append(strings.localEditsKept(outcome.kept));
    // With failedBefore true, a failed run adds nothing unless stopped is also set; files received
    // in it are still reported.
    if (outcome.failed && (!failedBefore || outcome.stopped)) {
        lines.append(strings.autoSyncStopped());
        if (!outcome.failureLine.isEmpty())
            lines.append(outcome.failureLine);
    }
    if (lines.isEmpty())
        return std::nullopt;
    const QString summary = groupName.trimmed().isEmpty() ? QStringLiteral("오스트렐") : groupName;
    return Notice{summary, lines.join(u'\n')};
}

} // namespace ostrel
