#pragma once

#include "core/accounts/account_key_utils.h"
#include "core/orders/service/account_cache.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/live/blueprint_runtime_gateway_snapshots.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "strategy/mounts/blueprint_trade_mount_service.h"
#include "tests/strategy/blueprint_test_support.h"
#include "tests/ui/pages/chart_window/chart_window_ui_support.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/blueprint/project_parameters/blueprint_project_parameter_dialog.h"
#include "ui/pages/blueprint/project_parameters/property_panel_controller.h"
#include "ui/pages/blueprint/trade_mount/blueprint_trade_mount_dialog.h"
#include "ui/pages/home/blueprint_tile_mount.h"

#include <QCborArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

// The trade-mount and project-parameter windows over the real window
// manager, the real mount store, runtime manager and editor controller in a
// temporary data folder, and real chart windows on the Binance harness.
namespace mount_window_test {

using namespace chart_window_test;

class Accounts final : public AccountCache {
public:
    RxList<QVariantMap> accounts;
    std::optional<QVariantMap> current;
    const RxList<QVariantMap> &apiAccounts() const override { return accounts; }
    std::optional<QVariantMap> currentLoggedInAccount() const override { return current; }
};

// Flat candles at one price for paper runs.
class FlatPrices final : public BlueprintRuntimeMarketSource {
public:
    std::optional<double> cachedPrice(const BlueprintRuntimeGatewayContext &, const QString &) override
    {
        return 30000.0;
    }
    QCoro::Task<QList<KLineEntity>> fetchCandles(BlueprintRuntimeGatewayContext, QString, QString, int count) override
    {
        co_return QList<KLineEntity>(count, KLineEntity{30000.0, 30000.0, 30000.0, 30000.0, 1.0, 0});
    }
};

inline QVariantMap account(const QString &id, const QString &name, const QString &platform = QStringLiteral("Binance"))
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("platform"), platform},
            {QStringLiteral("status"), QStringLiteral("1")}};
}

class MountWindowTest : public ChartWindowUiTest {
protected:
    void SetUp() override
    {
        ChartWindowUiTest::SetUp();
        auto &locator = ServiceLocator::instance();
        accounts.current = account(QStringLiteral("7"), QStringLiteral("main"));
        accounts.accounts.set({*accounts.current});
        locator.putAlias<AccountCache>(accounts);
        mounts = std::make_unique<BlueprintTradeMountService>(data.filePath(QStringLiteral("blueprint")));
        runtime = std::make_unique<BlueprintLiveRuntimeManager>(*mounts,
                                                                BlueprintLiveRuntimeManager::Options{
                                                                    .marketSource = std::make_shared<FlatPrices>()});
        controller = std::make_unique<BlueprintController>(*runtime, *mounts,
                                                           BlueprintController::Options{.dataFolder = data.path()});
        locator.putAlias<BlueprintTradeMountStore>(*mounts);
        locator.putAlias<BlueprintController>(*controller);
        locator.putAlias<BlueprintResourceController>(*controller);
        BlueprintTradeMountDialog::registerSceneBuilder();
        BlueprintProjectParameterDialog::registerSceneBuilder();
        testing_support::runTask(controller->ensureBlueprintWorkspaceLoaded());
    }

    void TearDown() override
    {
        testing_support::runTask(manager().closeAllSecondaryWindows());
        settle();
        for (const BlueprintTradeMount &mount : mounts->mounts().value())
            if (controller->runs().isTradeMountRunning(mount.id))
                testing_support::runTask(controller->stopTradeMount(mount.id));
        auto &locator = ServiceLocator::instance();
        locator.remove<BlueprintResourceWindows>(QString(), true);
        locator.remove<PropertyPanelController>(QString(), true);
        locator.remove<BlueprintResourceController>(QString(), true);
        locator.remove<BlueprintController>(QString(), true);
        locator.remove<BlueprintTradeMountStore>(QString(), true);
        locator.remove<AccountCache>(QString(), true);
        ChartWindowUiTest::TearDown();
        controller.reset();
        runtime.reset();
        mounts.reset();
    }

    // The valid strategy of the fixtures with its SMA period, kill switch and
    // quantity mode exposed; `scope` limits its markets.
    BlueprintDocument strategy(const QString &id, const QString &name, const QString &scope = {}) const
    {
        BlueprintDocument base = loadBlueprintFixture(QStringLiteral("valid_strategy"));
        QCborMap metadata = base.metadata();
        metadata.insert(QStringLiteral("displayName"), name);
        metadata.insert(QStringLiteral("author"), QStringLiteral("Quant Desk"));
        metadata.insert(QStringLiteral("description"), QStringLiteral("Buys when the close crosses its average."));
        if (!scope.isEmpty())
            metadata.insert(QStringLiteral("marketScope"), scope);
        QCborArray entries;
        const auto entry = [](const char *node, const char *key, const char *label, QCborValue value) {
            return QCborMap{{QStringLiteral("nodeId"), QLatin1String(node)},
                            {QStringLiteral("paramKey"), QLatin1String(key)},
                            {QStringLiteral("label"), QLatin1String(label)},
                            {QStringLiteral("value"), value}};
        };
        entries << entry("n_sma", "period", "Fast period", 30) << entry("n_risk", "enabled", "Kill switch", true)
                << entry("n_order", "qtyMode", "Quantity mode", QStringLiteral("fixed"));
        metadata.insert(QStringLiteral("customParameters"), entries);
        return base.copyWith({.id = id, .metadata = metadata});
    }

    void addBlueprint(const BlueprintDocument &document)
    {
        ASSERT_TRUE(testing_support::runTask(controller->files().saveDocument(document)));
        testing_support::runTask(controller->files().refreshBlueprintWorkspaceFromDisk());
        ASSERT_TRUE(controller->files().blueprintById(document.id()).has_value());
    }

    BlueprintTradeMount mountOf(const QString &id, const QString &blueprintId, const QString &accountKey,
                                BlueprintTradeMountStatus status, qint64 updatedAtMs,
                                BlueprintTradeMountMarketType market = BlueprintTradeMountMarketType::futures) const
    {
        BlueprintTradeMount m;
        m.id = id;
        m.accountKey = accountKey;
        m.accountPlatform = QStringLiteral("Binance");
        m.blueprintId = blueprintId;
        m.blueprintName = controller->files().blueprintById(blueprintId)
                              ? controller->blueprintDisplayName(*controller->files().blueprintById(blueprintId))
                              : blueprintId;
        m.symbol = QStringLiteral("BTCUSDT");
        m.marketType = market;
        m.status = status;
        m.updatedAtMs = updatedAtMs;
        m.createdAtMs = updatedAtMs;
        return m;
    }

    QString myKey() const { return AccountKeyUtils::resolve(accounts.current); }

    std::optional<BlueprintTradeMount> stored(const QString &id) const
    {
        for (const BlueprintTradeMount &mount : mounts->mounts().value())
            if (mount.id == id)
                return mount;
        return std::nullopt;
    }

    // The trade-mount windows open now.
    QList<BlueprintTradeMountEditor *> editors() const
    {
        QList<BlueprintTradeMountEditor *> found;
        for (const AppWindowEntry &entry : windowsOf(AppWindowSceneType::BlueprintTradeMount))
            if (auto *page = pageOf<BlueprintTradeMountStandalonePage>(entry); page && page->editor())
                found << page->editor();
        return found;
    }
    BlueprintTradeMountEditor *waitForEditor()
    {
        BlueprintTradeMountEditor *editor = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            const auto open = editors();
            editor = open.isEmpty() ? nullptr : open.last();
            return editor && editor->isVisible();
        }));
        settle();
        return editor;
    }

    template <class W = QWidget>
    static W *child(QWidget *root, const QString &name)
    {
        W *found = root ? root->findChild<W *>(name) : nullptr;
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // Clicks a widget where the user sees it.
    static void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
        settle();
    }

    // Replaces a field's text by typing, as a user would.
    static void typeInto(QWidget *field, const QString &text)
    {
        ASSERT_NE(field, nullptr);
        auto *input = qobject_cast<InputWidget *>(field);
        QWidget *editor = input ? input->editor() : field;
        QTest::mouseClick(editor, Qt::LeftButton);
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
        if (!text.isEmpty())
            QTest::keyClicks(editor, text);
        settle();
    }

    static AppAlertDialog *waitForAlert(QWidget *window)
    {
        AppAlertDialog *alert = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            const auto shown = alerts(window);
            alert = shown.isEmpty() ? nullptr : shown.last();
            return alert != nullptr;
        }));
        settle();
        return alert;
    }
    static QString alertText(AppAlertDialog *alert)
    {
        QStringList texts;
        for (QLabel *label : alert->findChildren<QLabel *>())
            texts << label->text();
        for (TextWidget *text : alert->findChildren<TextWidget *>())
            texts << text->displayText();
        return texts.join(u'\n');
    }
    // Picks the item of an open select whose label shows `text`.
    static void choose(SelectWidget *select, const QString &text)
    {
        ASSERT_NE(select, nullptr);
        click(select->dropdown());
        ASSERT_TRUE(waitUntil([&] { return select->isOpen(); }));
        settle();
        QWidget *item = nullptr;
        for (TextWidget *label : select->window()->findChildren<TextWidget *>())
            if (label->isVisible() && label->displayText() == text && !select->isAncestorOf(label))
                item = label;
        ASSERT_NE(item, nullptr) << text.toStdString();
        QTest::mouseClick(item, Qt::LeftButton, Qt::NoModifier, item->rect().center());
        settle();
    }

    static void savePicture(QWidget *widget, const QString &name)
    {
        settle();
        QTest::qWait(260);
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/mount_windows");
        QDir().mkpath(dir);
        EXPECT_TRUE(widget->window()->grab().save(dir + u'/' + name + QStringLiteral(".png")));
    }

    QTemporaryDir data;
    Accounts accounts;
    std::unique_ptr<BlueprintTradeMountService> mounts;
    std::unique_ptr<BlueprintLiveRuntimeManager> runtime;
    std::unique_ptr<BlueprintController> controller;
};

} // namespace mount_window_test
