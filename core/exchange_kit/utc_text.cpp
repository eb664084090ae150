#include "core/exchange_kit/utc_text.h"

#include <QDateTime>
#include <QTimeZone>

#include <chrono>

namespace {

// Writes value as exactly width decimal digits.
void appendDigits(char *&out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out += width;
}

// "yyyy-MM-ddTHH:mm:ss", then ".zzzZ" when asked.
QString isoText(qint64 epochMs, bool milliseconds)
{
    using namespace std::chrono;
    const sys_time<std::chrono::milliseconds> at{std::chrono::milliseconds(epochMs)};
    const sys_days day = floor<days>(at);
    const year_month_day date(day);
    const int year = static_cast<int>(date.year());
    if (year < 1 || year > 9999)
        return QDateTime::fromMSecsSinceEpoch(epochMs, QTimeZone::utc())
                   .toString(milliseconds ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                          : QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
               + (milliseconds ? QStringLiteral("Z") : QString());
    const hh_mm_ss<std::chrono::milliseconds> time(at - day);
    char text[24];
    char *out = text;
    appendDigits(out, year, 4);
    *out++ = '-';
    appendDigits(out, static_cast<int>(static_cast<unsigned>(date.month())), 2);
    *out++ = '-';
    appendDigits(out, static_cast<int>(static_cast<unsigned>(date.day())), 2);
    *out++ = 'T';
    appendDigits(out, static_cast<int>(time.hours().count()), 2);
    *out++ = ':';
    appendDigits(out, static_cast<int>(time.minutes().count()), 2);
    *out++ = ':';
    appendDigits(out, static_cast<int>(time.seconds().count()), 2);
    if (milliseconds) {
        *out++ = '.';
        appendDigits(out, static_cast<int>(time.subseconds().count()), 3);
        *out++ = 'Z';
    }
    return QString::fromLatin1(text, out - text);
}

} // namespace

QString UtcText::seconds(qint64 epochMs)
{
    return isoText(epochMs, false);
}

QString UtcText::millisecondsZ(qint64 epochMs)
{
    return isoText(epochMs, true);
}
