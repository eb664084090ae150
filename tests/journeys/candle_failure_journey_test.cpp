// A trader starting up while the exchange cannot serve candles: the screen
// says so once, and the tiles show no made-up candles.

#include "tests/journeys/binance_exchange.h"
#include "tests/journeys/journey_support.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/home/chart_tile_panel.h"

#include <QLabel>

namespace {

using namespace journey;

class CandleFailureJourney : public JourneyFixture {
protected:
    void startWithCandlesFailing();

    QString journeyName() const override { return QStringLiteral("candle_failure"); }
    void SetUp() override
    {
        JourneyFixture::SetUp();
        binance = std::make_unique<BinanceFuturesExchange>(rest(QStringLiteral("Binance")),
                                                           ws(QStringLiteral("Binance")), clock->nowMs());
        // Binance's own answer when it cannot process a request.
        for (const QString &path : {QStringLiteral("/fapi/v1/klines"), QStringLiteral("/api/v3/klines")})
            rest(QStringLiteral("Binance"))
                .route("GET", path,
                       ScriptedHttpReply::json(
                           R"({"code":-1000,"msg":"An unknown error occurred while processing the request."})", 500));
    }
    std::unique_ptr<BinanceFuturesExchange> binance;

    static QList<AppAlertDialog *> alerts()
    {
        QList<AppAlertDialog *> shown;
        for (QWidget *top : QApplication::topLevelWidgets())
            for (AppAlertDialog *alert : top->findChildren<AppAlertDialog *>())
                if (alert->isVisible() && !shown.contains(alert))
                    shown << alert;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *alert = qobject_cast<AppAlertDialog *>(top);
                alert && alert->isVisible() && !shown.contains(alert))
                shown << alert;
        return shown;
    }
    static QString textOf(AppAlertDialog *alert)
    {
        QStringList texts;
        for (TextWidget *text : alert->findChildren<TextWidget *>())
            texts << text->text();
        for (QLabel *label : alert->findChildren<QLabel *>())
            texts << label->text();
        return texts.join(QLatin1Char('|'));
    }
};

void CandleFailureJourney::startWithCandlesFailing()
{
    ASSERT_NE(startApplication(), nullptr);
    const QString failed = Translation::text(QStringLiteral("load_candles_failed"));
    ASSERT_TRUE(settleUntil([&] { return !alerts().isEmpty(); }, 1000)) << "no failure shown";
    settle(60); // the other tiles fail too
    picture(QStringLiteral("candles_failed"));

    // One alert for the tiles that failed together, saying what failed.
    const QList<AppAlertDialog *> shown = alerts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(textOf(shown.first()).contains(failed.trimmed().chopped(1))) << textOf(shown.first()).toStdString();
    // Every tile asked more than once (the retries) and shows no candles at all.
    EXPECT_GE(rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")), 3);
    const QList<ChartTilePanel *> tiles = mainWindow->findChildren<ChartTilePanel *>();
    ASSERT_FALSE(tiles.isEmpty());
    for (ChartTilePanel *panel : tiles) {
        EXPECT_TRUE(panel->tile()->klines().isEmpty()) << panel->tile()->symbol.toStdString();
        EXPECT_FALSE(panel->tile()->isLoading());
    }

    // The trader acknowledges it; nothing else pops up.
    clickOn(shown.first()->confirmButton());
    settle(30);
    picture(QStringLiteral("acknowledged"));
    EXPECT_TRUE(alerts().isEmpty());
}

TEST_F(CandleFailureJourney, AFailedCandleLoadIsShownOnceAndNoCandlesAreMadeUp)
{
    startWithCandlesFailing();
}

class CandleFailureJourneyInChinese : public CandleFailureJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(CandleFailureJourneyInChinese, AFailedCandleLoadIsShownOnceAndNoCandlesAreMadeUp)
{
    startWithCandlesFailing();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

} // namespace
