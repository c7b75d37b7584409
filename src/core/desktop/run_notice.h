#pragma once

#include <QString>

#include <optional>

namespace ostrel {

class AppStrings;

// The outcome of one automatic run, as its notification needs it.
struct AutoRunOutcome {
    int received = 0;     // other members' files written into the folder
    int kept = 0;         // local edits kept aside before a file that arrived replaced them
    bool failed = false;  // the run failed (it is tried again later) or automatic sync stopped
    QString failureLine;  // the activity line of the failure, if any
    bool stopped = false; // automatic sync stopped for good (the sign-in expired)
};

// A desktop notification: its summary (one line) and body (plain text, lines joined by "\n").
struct Notice {
    QString summary;
    QString body;
    bool operator==(const Notice&) const = default;
};

// The notification of one automatic run of the group `groupName`: the files that arrived, the
// local edits kept and a stop, one line each, under the group's name. None when nothing of that
// happened, and none for a failure while the run before also failed: a run tried again and again
// while the server is down says so once, not at every attempt. A stop for good is always told.
std::optional<Notice> autoRunNotice(const AutoRunOutcome& outcome, bool failedBefore,
                                    const QString& groupName, const AppStrings& strings);

} // namespace ostrel
