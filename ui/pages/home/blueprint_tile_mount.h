#pragma once

#include "framework/reactive.h"
#include "strategy/workspace/blueprint_resource_bindings.h"

#include <QPointer>
#include <QWidget>

#include <optional>

// How a home tile reaches the blueprint trade mounts: the mount dialog's
// flow (from the tile's menu, a dropped blueprint or the mounted badge), the
// drop target over the chart and the badge of the blueprint mounted on the
// tile's symbol.
namespace BlueprintTileMount {

// Runs the trade-mount dialog's flow (its confirmations, then the window)
// through the registered mount windows, with the context's window as parent.
// While no mount windows are registered, or when the flow fails, an error
// alert tells the user why.
void showDialog(QWidget *context, BlueprintTradeMountWindowRequest request);

// The mount a tile shows: the current account's mount on that symbol and
// market ("BTC-USDT" and "BTCUSDT" alike); running before paused, failed and
// stopped, the latest change first.
std::optional<BlueprintTradeMount> mountFor(const QList<BlueprintTradeMount> &mounts, const QString &symbol,
                                            const QString &marketType, const QString &accountKey);

// What a drop starts: a blueprint that cannot run on the chart's market is
// refused with a warning; otherwise the compile check, then the mount window
// over the chart's window. Nothing happens without a blueprint controller.
QCoro::Task<> openFromDrop(QPointer<QWidget> context, QString marketType, BlueprintTradeMountDragPayload payload,
                           QString symbol);

// How a mount's mode is told on its badge and its tree row: a live mount sends
// real orders and stands out in red, a paper one is marked in blue.
QString modeText(const BlueprintTradeMount &mount);
QRgb modeColor(const BlueprintTradeMount &mount);

} // namespace BlueprintTileMount

// The overlay while a blueprint hovers a chart: a light accent tint with a
// thin border and the blueprint icon in a dark square; pointer events pass.
class BlueprintDropHint : public QWidget {
    Q_OBJECT
public:
    explicit BlueprintDropHint(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_icon = nullptr;
};

// Takes a blueprint dragged from the resource tree onto a chart: while one
// hovers, a hint lies over the chart; dropping it opens the mount dialog's
// flow for that blueprint on the tile's symbol and market type.
class BlueprintTradeMountDropTarget : public QWidget {
    Q_OBJECT
public:
    BlueprintTradeMountDropTarget(QString symbol, QString marketType, QWidget *child, QWidget *parent = nullptr);

    bool isHintShown() const;
    BlueprintDropHint *hint() const { return m_hint; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHintShown(bool shown);

    QString m_symbol;
    QString m_marketType;
    BlueprintDropHint *m_hint = nullptr;
};

// The blueprint mounted on a chart's symbol and market for the current
// account: a dot (green while it runs, else grey) and the blueprint's name;
// empty (and hidden) when there is none or no blueprint controller is
// registered. A click opens the mount dialog on that mount at its
// Parameters tab.
class ChartMountedBlueprintBadge : public QWidget {
    Q_OBJECT
public:
    ChartMountedBlueprintBadge(QString symbol, QString marketType, QWidget *parent = nullptr);

    const std::optional<BlueprintTradeMount> &mount() const { return m_mount; }
    QString text() const;
    // "Live" or "Paper", drawn in the mode's colour before the name.
    QString modeText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();

    QString m_symbol;
    QString m_marketType;
    std::optional<BlueprintTradeMount> m_mount;
    SubscriptionBag m_subscriptions;
};
