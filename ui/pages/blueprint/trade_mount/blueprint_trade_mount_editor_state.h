#pragma once

#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/text_controller.h"
#include "ui/pages/blueprint/trade_mount/blueprint_trade_mount_rules.h"

#include <QCborMap>
#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

class BlueprintController;
class BlueprintDocument;

// What the editor asks and tells the user; the window shows alert dialogs,
// tests may script the answers.
class BlueprintTradeMountPrompter {
public:
    virtual ~BlueprintTradeMountPrompter() = default;
    // True only when the user confirmed. With `cancelIsDefault` Enter picks Cancel.
    virtual QCoro::Task<bool> confirm(AppAlertType type, QString title, QString message, bool cancelIsDefault) = 0;
    virtual QCoro::Task<> tell(AppAlertType type, QString title, QString message) = 0;
};

// The window's arguments.
struct BlueprintTradeMountEditorInputs {
    std::optional<BlueprintTradeMount> initialMount;
    QString blueprintId;
    QString symbol;
    QString marketType;
    QString preconfirmedReplaceMountId;
    int initialTabIndex = 0;
};

// Everything the trade-mount window edits, derived from its arguments, the
// open charts, the workspace and the account, and the save and reload that
// store, start, update or stop the mount through the editor controller.
class BlueprintTradeMountEditorState : public QObject {
    Q_OBJECT
public:
    BlueprintTradeMountEditorState(BlueprintController &controller, BlueprintTradeMountEditorInputs inputs,
                                   std::shared_ptr<BlueprintTradeMountPrompter> prompter, QObject *parent = nullptr);
    ~BlueprintTradeMountEditorState() override;

    static int clampTabIndex(int index) { return std::clamp(index, 0, 3); }

    // ---- state ----
    const QString &blueprintId() const { return m_blueprintId; }
    const QString &symbol() const { return m_symbol; }
    const QString &marketType() const { return m_marketType; }
    const QString &runtimeMode() const { return m_runtimeMode; }
    bool autoTradingEnabled() const { return m_autoTradingEnabled; }
    const QString &mountId() const { return m_mountId; }
    bool symbolLocked() const { return m_symbolLocked; }
    int activeTabIndex() const { return m_activeTabIndex; }
    bool saving() const { return m_saving; }
    bool reloading() const { return m_reloading; }
    bool busy() const { return m_saving || m_reloading; }
    bool hasInitialMount() const { return m_inputs.initialMount.has_value(); }
    const QCborMap &parameterValues() const { return m_parameterValues; }
    TextController &maxOrderValue() { return m_maxOrderValue; }
    TextController &maxDailyOrders() { return m_maxDailyOrders; }
    TextController &leverage() { return m_leverage; }
    BlueprintController &controller() const { return m_controller; }
    // Grows whenever the parameter values were replaced as a whole (the tiles show them afresh).
    int revision() const { return m_revision; }

    // ---- derived, computed afresh ----
    QList<BlueprintDocument> availableBlueprints() const;
    std::optional<BlueprintDocument> selectedBlueprint() const;
    static QList<BlueprintTradeMountRules::SymbolOption> availableSymbolOptions();
    std::optional<BlueprintTradeMountRules::SymbolOption> symbolOptionForCurrent(
        const QList<BlueprintTradeMountRules::SymbolOption> &options) const;
    int maxLeverage() const;
    QList<BlueprintProjectParameterOption> parameters() const;
    // The edited value of a parameter, else its current one.
    QCborValue parameterValue(const BlueprintProjectParameterOption &option) const;

    // ---- handlers ----
    void setActiveTab(int index);
    void handleSymbolChanged(const QString &optionKey);
    void handleBlueprintChanged(const QString &blueprintId);
    void handleLeverageChanged(const QString &text);
    void setLeverageValue(int value);
    void setRuntimeMode(const QString &mode);
    void setAutoTradingEnabled(bool enabled);
    void setParameterText(const BlueprintProjectParameterOption &option, const QString &text);

    // Confirm: ignored while busy.
    QCoro::Task<> save();
    // Reload: ignored while busy or without a mount.
    QCoro::Task<> reload();

signals:
    void changed();
    void closeRequested();

private:
    QCoro::Task<> saveInternal();
    std::optional<BlueprintTradeMount> currentEditingMount() const;
    QString resolveInitialBlueprintId(const QString &requested, const QString &market) const;
    void syncParameterDefaults(bool reset);
    void applyMountSnapshot(const BlueprintTradeMount &mount);
    void writeLeverage(int value);
    void clampLeverageToCurrentMax();
    int resolveLeverageForSave();
    void setRiskTexts(const std::optional<BlueprintTradeMount> &mount);
    // Whether the user let this live mount trade (asked unless the same
    // account, symbol and market were confirmed before).
    QCoro::Task<bool> confirmLive(BlueprintTradeMount record, QString accountName);

    BlueprintController &m_controller;
    BlueprintTradeMountEditorInputs m_inputs;
    std::shared_ptr<BlueprintTradeMountPrompter> m_prompter;
    QString m_blueprintId;
    QString m_symbol;
    QString m_marketType = QStringLiteral("futures");
    QString m_runtimeMode = QStringLiteral("paper");
    bool m_autoTradingEnabled = true;
    QString m_mountId;
    bool m_symbolLocked = false;
    int m_activeTabIndex = 0;
    bool m_saving = false;
    bool m_reloading = false;
    int m_revision = 0;
    QCborMap m_parameterValues;
    TextController m_maxOrderValue;
    TextController m_maxDailyOrders;
    TextController m_leverage;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
