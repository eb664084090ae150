#include "ui/pages/blueprint/trade_mount/blueprint_shape_icon.h"

#include "ui/kit/icon_registry.h"
#include "ui/pages/blueprint/trade_mount/blueprint_trade_mount_rules.h"

#include <QPainter>
#include <QWidget>

namespace {

// A Material icon drawn in white.
class GlyphView final : public QWidget {
public:
    GlyphView(char16_t glyph, double size) : m_glyph(glyph), m_size(size)
    {
        setFixedSize(int(size) + 4, int(size) + 4);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(IconRegistry::materialFont(m_size));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QString(QChar(m_glyph)));
    }

private:
    char16_t m_glyph;
    double m_size;
};

} // namespace

QWidget *buildBlueprintShapeIcon(const BlueprintParamSchema &param, const QString &option)
{
    const std::optional<char16_t> glyph = BlueprintTradeMountRules::shapeGlyph(param, option);
    if (!glyph)
        return nullptr;
    auto *view = new GlyphView(*glyph, 16);
    view->setObjectName(QStringLiteral("mountShapeIcon"));
    view->setToolTip(option);
    return view;
}
