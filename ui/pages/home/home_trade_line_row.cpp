#include "ui/pages/home/home_trade_line_row.h"

#include "core/format/general_utils.h"
#include "core/trading/trade_line_model.h"

QString homeTradeLineRowSymbol(const TradeLineEntity &row)
{
    QString symbol = row.raw().value(QStringLiteral("rawSymbol")).toString().trimmed();
    if (symbol.isEmpty())
        symbol = row.raw().value(QStringLiteral("symbol")).toString().trimmed();
    return GeneralUtils::normalizeSymbolPair(symbol);
}
