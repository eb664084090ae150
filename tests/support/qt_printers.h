#pragma once

#include <QString>

#include <ostream>

// Readable Qt texts in GoogleTest failure messages; one definition for every
// test area, so their support headers can be used together.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
