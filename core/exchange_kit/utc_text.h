#pragma once

#include <QString>

// UTC date-times in the ISO 8601 forms exchanges sign, written from epoch
// milliseconds by civil-date arithmetic instead of QDateTime: every signed
// request carries one. Years outside 1..9999 keep QDateTime's spelling (it
// has no year 0: the year before 1 is -1).
namespace UtcText {

// "2024-03-05T07:08:09".
QString seconds(qint64 epochMs);
// "2024-03-05T07:08:09.012Z".
QString millisecondsZ(qint64 epochMs);

} // namespace UtcText
