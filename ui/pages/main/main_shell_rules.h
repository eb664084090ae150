#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <optional>

// The main window's layout and display rules, free of widgets.
namespace MainShellRules {

// While the window is minimised or restored it passes through tiny sizes;
// such a size is "transient" and the content keeps its last good size.
bool isTransientSize(QSizeF raw, std::optional<QSizeF> lastGood);

// Remembers the last good content size and gives the size to lay out at.
class ContentSizer {
public:
    QSizeF effectiveSize(QSizeF raw);
    std::optional<QSizeF> lastGood() const { return m_lastGood; }

private:
    std::optional<QSizeF> m_lastGood;
};

// The message dropdown under (or above) its button `anchor` in a window of `window`.
QRectF messagePanelGeometry(QRectF anchor, QSizeF window);
// The top-left corner of the 220 px user dropdown.
QPointF userPanelPosition(QRectF anchor, QSizeF window);

// "" without unread messages, the count up to 99, then "99+".
QString unreadBadgeText(int unread);
// The avatar's letter: the first character of the trimmed email, upper-cased; "U" without one.
QString avatarLetter(const QVariantMap &userInfo);
// The email shown in the user dropdown; "--" without one.
QString userEmailText(const QVariantMap &userInfo);

struct LatencyBand {
    QString iconAsset;
    QString text;
    QColor color;
};
LatencyBand latencyBand(std::optional<int> latencyMs);

} // namespace MainShellRules
