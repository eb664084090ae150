#include "ui/pages/main/main_shell_rules.h"

#include <algorithm>
#include <cmath>

namespace MainShellRules {

namespace {

constexpr double kTransientWidth = 480;
constexpr double kTransientHeight = 220;
constexpr double kShrinkFactor = 0.45;

double sanitized(double value)
{
    return std::isfinite(value) && value > 0 ? value : 0;
}

} // namespace

bool isTransientSize(QSizeF raw, std::optional<QSizeF> lastGood)
{
    if (raw.width() <= 0 || raw.height() <= 0)
        return true;
    if (!lastGood)
        return false;
    if (raw.width() >= kTransientWidth && raw.height() >= kTransientHeight)
        return false;
    return raw.width() < kShrinkFactor * lastGood->width() || raw.height() < kShrinkFactor * lastGood->height();
}

QSizeF ContentSizer::effectiveSize(QSizeF raw)
{
    raw = QSizeF(sanitized(raw.width()), sanitized(raw.height()));
    if (isTransientSize(raw, m_lastGood))
        return m_lastGood.value_or(raw);
    m_lastGood = raw;
    return raw;
}

QRectF messagePanelGeometry(QRectF anchor, QSizeF window)
{
    const double w = window.width();
    const double h = window.height();
    const double width = std::min(std::max(w - 16, 0.0), 350.0);
    const double roomBelow = h - anchor.bottom() - 6 - 8;
    const double roomAbove = anchor.top() - 6 - 8;
    const bool above = roomAbove > 0 && roomAbove > roomBelow;
    const double available = above ? roomAbove : roomBelow;
    const double height = available <= 0 ? 220 : std::clamp(available, 220.0, 360.0);
    const double left = std::clamp(anchor.right() - width, 8.0, std::max(w - width - 8, 8.0));
    const double top = std::clamp(above ? anchor.top() - height - 6 : anchor.bottom() + 6, 8.0,
                                  std::max(h - height - 8, 8.0));
    return QRectF(left, top, width, height);
}

QPointF userPanelPosition(QRectF anchor, QSizeF window)
{
    const double left = std::clamp(anchor.center().x() - 110, 8.0, std::max(window.width() - 228, 8.0));
    const double top = std::clamp(anchor.bottom() + 6, 8.0, std::max(window.height() - 8, 8.0));
    return QPointF(left, top);
}

QString unreadBadgeText(int unread)
{
    if (unread <= 0)
        return {};
    return unread > 99 ? QStringLiteral("99+") : QString::number(unread);
}

QString avatarLetter(const QVariantMap &userInfo)
{
    const QString email = userInfo.value(QStringLiteral("email")).toString().trimmed();
    return email.isEmpty() ? QStringLiteral("U") : email.left(1).toUpper();
}

QString userEmailText(const QVariantMap &userInfo)
{
    const QString email = userInfo.value(QStringLiteral("email")).toString().trimmed();
    return email.isEmpty() ? QStringLiteral("--") : email;
}

LatencyBand latencyBand(std::optional<int> latencyMs)
{
    if (!latencyMs)
        return {QStringLiteral("assets/svg/signal_0.svg"), QStringLiteral("--"), QColor(0xFF808080)};
    const int l = *latencyMs;
    const QString text = QString::number(l) + QStringLiteral("ms");
    if (l < 500)
        return {QStringLiteral("assets/svg/signal_4.svg"), text, QColor(0xFF5ECC89)};
    if (l < 1000)
        return {QStringLiteral("assets/svg/signal_3.svg"), text, QColor(0xFF5ECC89)};
    if (l < 3000)
        return {QStringLiteral("assets/svg/signal_2.svg"), text, QColor(0xFFFF5714)};
    return {QStringLiteral("assets/svg/signal_1.svg"), text, QColor(0xFFED201D)};
}

} // namespace MainShellRules
