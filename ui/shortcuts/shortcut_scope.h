#pragma once

#include <QHashFunctions>
#include <QString>

// Where a shortcut is active. Equal (and hashed) by id.
struct ShortcutScope {
    QString id;
    QString label;
    int priority = 0;

    bool operator==(const ShortcutScope &other) const { return id == other.id; }

    static ShortcutScope global() { return {QStringLiteral("global"), QStringLiteral("全局"), 0}; }
    static ShortcutScope chart() { return {QStringLiteral("chart"), QStringLiteral("图表"), 20}; }
    static ShortcutScope page() { return {QStringLiteral("page"), QStringLiteral("页面"), 20}; }
    static ShortcutScope resourceManagement()
    {
        return {QStringLiteral("resource_management"), QStringLiteral("资源管理"), 20};
    }
    static ShortcutScope marketPrice() { return {QStringLiteral("market_price"), QStringLiteral("市场报价"), 20}; }
    static ShortcutScope myBlueprint() { return {QStringLiteral("my_blueprint"), QStringLiteral("我的蓝图"), 20}; }
    static ShortcutScope blueprintToolbar()
    {
        return {QStringLiteral("blueprint_toolbar"), QStringLiteral("蓝图工具栏"), 20};
    }
};

inline size_t qHash(const ShortcutScope &scope, size_t seed = 0) noexcept
{
    return qHash(scope.id, seed);
}
