#pragma once

#include "core/shell/chart_tile_bindings.h"
#include "core/trading/trading_use_case_support.h"

#include <QPointer>
#include <QWidget>

// The screens of the trading use cases and the chart's line gestures: the
// full-window mask with the order progress box (or a loading box with the
// gesture's text) and the error alert titled "Operation failed".
class TradingWidgetPresenters final : public OrderProgressMask, public TradeLineFeedback {
public:
    void show() override;
    void hide() override;
    void showLoading(const QString &text) override;
    void hideLoading() override;
    QCoro::Task<> showError(QString message) override;

    // Puts both presenters into the service locator (start-up).
    static void install();

private:
    void showMasked(QWidget *box);
    QPointer<QWidget> m_mask;
};
