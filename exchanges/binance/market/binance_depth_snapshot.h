#pragma once

#include "core/orders/contract/depth_book_model.h"

#include <QString>
#include <QVariant>

// A Binance REST depth reply (a map, or its JSON text) as a book with the
// update id "lastUpdateId", the sides in reply order. Throws ValueFormatError
// for anything else.
DepthBookModel depthBookFromBinanceResponse(const QVariant &body, const QString &symbol);
