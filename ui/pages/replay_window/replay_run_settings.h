#pragma once

#include "framework/reactive.h"

#include <QString>

#include <optional>

// The arguments a replay window is opened with.
struct ReplayWindowArgs {
    QString blueprintId;
    QString blueprintName;
    QString symbol;
    QString marketType = QStringLiteral("futures");
    QString contractMode;
    QString interval = QStringLiteral("15m");
    qint64 startTimeMs = 0;
    qint64 endTimeMs = 0;
    double initialCapital = 1000;
    double margin = 1000;
    double leverage = 10;
    bool autoStart = false;

    bool isValid() const { return !blueprintId.isEmpty() && !symbol.isEmpty(); }
};

// The settings of a window's next run, edited in its parameters panel and
// read only when a run starts. The backtest and debug windows differ only in
// how an inverted date range is mended.
class ReplayRunSettings {
public:
    enum class RangeRule { collapseOntoGiven, order };

    explicit ReplayRunSettings(RangeRule rule) : m_rule(rule) {}

    Rx<QString> selectedSymbol;
    Rx<QString> selectedMarketType{QStringLiteral("futures")};
    Rx<QString> selectedContractMode;
    Rx<QString> selectedInterval{QStringLiteral("15m")};
    Rx<qint64> selectedStartTimeMs{0};
    Rx<qint64> selectedEndTimeMs{0};
    Rx<double> selectedInitialCapital{1000};
    Rx<double> selectedMargin{1000};
    Rx<double> selectedLeverage{10};
    Rx<double> selectedFeePercent{0.02};
    Rx<double> parametersPanelWidth{180};

    // Sets every value from the window's arguments (the fee stays).
    void applyArguments(const ReplayWindowArgs &args);

    void setSymbol(const QString &symbol);
    void setMarketType(const QString &marketType);
    void setInterval(const QString &interval);
    void setDateRange(std::optional<qint64> startTimeMs, std::optional<qint64> endTimeMs);
    void setInitialCapital(double value);
    void setMargin(double value);
    void setLeverage(double value);
    void setFeePercent(double value);

    QString effectiveSymbol() const { return selectedSymbol().trimmed().toUpper(); }
    QString effectiveMarketType() const;
    QString effectiveContractMode() const { return selectedContractMode().trimmed(); }
    QString effectiveInterval() const { return selectedInterval().trimmed(); }
    qint64 effectiveStartTimeMs() const { return selectedStartTimeMs(); }
    qint64 effectiveEndTimeMs() const { return selectedEndTimeMs(); }
    double effectiveInitialCapital() const { return selectedInitialCapital(); }
    double effectiveMargin() const { return selectedMargin(); }
    double effectiveLeverage() const { return selectedLeverage(); }
    double effectiveFeePercent() const { return selectedFeePercent(); }
    bool isFuturesMarket() const { return effectiveMarketType() == u"futures"; }

    // Any of the values above changed.
    void listenAll(SubscriptionBag &bag, const std::function<void()> &callback) const;

private:
    RangeRule m_rule;
};
