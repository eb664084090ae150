#pragma once

#include "core/storage/app_chart_settings.h"
#include "framework/reactive.h"
#include "ui/windowing/app_window_entry.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class ConfigService;
class QScrollArea;
class QVBoxLayout;
class SettingsContent;

// The page of the settings window: title bar over the general and chart tabs.
class SettingsStandalonePage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsStandalonePage(const AppWindowEntry &entry, QWidget *parent = nullptr);

    // "initialTabIndex" of window arguments: its text parsed as an integer,
    // 0 when missing or not a number.
    static int initialTabIndexOf(const WindowArguments &arguments);
    // Registers this page as the builder of the settings scene.
    static void registerSceneBuilder();
};

// Title bar and content; shows nothing when the window is smaller than
// 320 × 180.
class SettingsFrame : public QWidget {
    Q_OBJECT
public:
    SettingsFrame(const QString &title, int initialTabIndex, std::function<void()> close, QWidget *parent = nullptr);
    SettingsContent *content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_inner = nullptr;
    SettingsContent *m_content = nullptr;
};

// The values the window edits; nothing is stored until Confirm.
struct SettingsDraft {
    QString appLocaleId;
    QString timeZoneId;
    QString timeFormatId;
    AppChartSettings chart;

    static SettingsDraft fromConfig(const ConfigService &config);
    static SettingsDraft defaults();
};

// Tabs, controls and the temporary copies of the settings window.
class SettingsContent : public QWidget {
    Q_OBJECT
public:
    SettingsContent(int initialTabIndex, std::function<void()> close, QWidget *parent = nullptr);
    ~SettingsContent() override;

    int selectedTab() const { return m_selectedTab; }
    void selectTab(int index);
    const SettingsDraft &draft() const { return m_draft; }
    // Edits made by the controls (also used by tests to stand for a click).
    void editDraft(const std::function<void(SettingsDraft &)> &edit);
    void restoreDefaults();
    // Writes the language, zone, time format and chart settings, in that order.
    QCoro::Task<> save();
    void confirm();
    QWidget *tabContent() const { return m_tabContent; }

    static QString appLocaleLabel(const QString &id);
    static QString timeZoneDisplayText(const QString &id);
    static QString timeFormatDisplayText(const QString &id);
    static QString chartStyleLabel(ChartStyle style);

private:
    QWidget *buildNav();
    QWidget *buildBottomActions();
    void rebuildTab();
    QWidget *buildGeneralTab();
    QWidget *buildChartTab();
    QWidget *buildSectionTitle(const QString &key);
    QWidget *buildPanel(const QList<QWidget *> &rows);
    QWidget *buildSwitchRow(const QString &titleKey, const QString &descriptionKey, bool value,
                            std::function<void(SettingsDraft &, bool)> write);
    QWidget *buildSelectRow(const QString &labelKey, const QVariant &value, const QList<struct AppDropdownItem> &items,
                            double menuWidth, std::function<QString(const QVariant &)> display,
                            std::function<void(SettingsDraft &, const QVariant &)> write);
    QWidget *buildColorRow(const QString &titleKey, const QString &descriptionKey, quint32 AppChartSettings::*field);
    void refreshNav();

    ConfigService &m_config;
    SettingsDraft m_draft;
    std::function<void()> m_close;
    int m_selectedTab = 0;
    QList<class TextWidget *> m_navLabels;
    QWidget *m_navHighlight = nullptr;
    QVBoxLayout *m_tabHost = nullptr;
    QWidget *m_tabContent = nullptr;
    QScrollArea *m_chartScroll = nullptr;
    // The colour a picker started from, restored when the picker is cancelled.
    std::optional<quint32> m_pickStart;
    Subscription m_chartSettingsWatch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
