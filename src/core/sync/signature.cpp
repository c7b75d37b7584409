/*
 * Turns a file's size and modification time into the text that tells its versions apart, and
 * builds the keys of upload records. A millisecond count is split into a day number and a time of
 * day, the day number becomes a calendar date by integer arithmetic, and the digits go into one
 * string. Nothing is kept between calls.
 */
#include "sync/signature.h"

#include <cstdlib>

namespace ostrel {

namespace {
constexpr qint64 kMsPerDay = 86400000;

struct CivilDate {
    qint64 year;
    int month;
    int day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
CivilDate civilFromDays(qint64 days) {
    // Counts from 0000-03-01, so a leap day falls at the end of its year. Day 0 becomes 719468:
    // era 4, year of era 369, day of year 306, mp 10, hence 1 January 1970.
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

void appendDigits(QString& out, qint64 value, int width) {
    char buffer[24];
    int length = 0;
    // Runs at least once, so 0 still yields a digit; value must not be negative.
    do {
        buffer[length++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = length; i < width; ++i)
        out.append(u'0');
    while (length > 0)
        out.append(QLatin1Char(buffer[--length]));
}

void appendYear(QString& out, qint64 year) {
    const qint64 absolute = year < 0 ? -year : year;
    if (year >= -9999 && year <= 9999) {
        if (year < 0)
            out.append(u'-');
        appendDigits(out, absolute, 4);
    } else {
        out.append(year < 0 ? u'-' : u'+');
        appendDigits(out, absolute, 6);
    }
}
} // namespace

QString utcTimestamp(qint64 msecsSinceEpoch, int microseconds) {
    qint64 days = msecsSinceEpoch / kMsPerDay;
    qint64 msOfDay = msecsSinceEpoch % kMsPerDay;
    // Division truncates toward zero, so a time before 1970 borrows a day: -1 ms becomes day -1 at
    // 23:59:59.999.
    if (msOfDay < 0) {
        msOfDay += kMsPerDay;
        --days;
    }
    const CivilDate date = civilFromDays(days);
    QString out;
    out.reserve(28);
    appendYear(out, date.year);
    out.append(u'-');
    appendDigits(out, date.month, 2);
    out.append(u'-');
    appendDigits(out, date.day, 2);
    out.append(u'T');
    appendDigits(out, msOfDay / 3600000, 2);
    out.append(u':');
    appendDigits(out, msOfDay / 60000 % 60, 2);
    out.append(u':');
    appendDigits(out, msOfDay / 1000 % 60, 2);
    out.append(u'.');
    appendDigits(out, msOfDay % 1000, 3);
    if (microseconds > 0)
        appendDigits(out, microseconds % 1000, 3);
    out.append(u'Z');
    return out;
}

QString utcTimestamp(const QDateTime& time, int microseconds) {
    return utcTimestamp(time.toMSecsSinceEpoch(), microseconds);
}

// Signatures are compared as text, so changing this format would make unchanged files count as
// changed.
QString localFileSignature(const LocalFileEntry& file) {
    return QString::number(file.sizeBytes) + u':' +
           utcTimestamp(file.modifiedAt, file.modifiedAtMicros);
}

QString uploadRecordKey(qint64 syncFolderId, const QString& absolutePath) {
    return QStringLiteral("uploaded_file_") + QString::number(syncFolderId) + u'_' + absolutePath;
}

} // namespace ostrel
