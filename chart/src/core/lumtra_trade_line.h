#pragma once

#include <QRgb>
#include <QString>

#include <memory>
#include <optional>

class LumtraChartLocalizations;

enum class LumtraTradeLineType { entry, takeProfit, stopLoss, limitOrder };
enum class LumtraTradeLineStrokeStyle { solid, dashed, dotted };

// "LumtraTradeLineType." followed by the value name; the application builds
// keys from it.
QString lumtraTradeLineTypeText(LumtraTradeLineType type);
// "LumtraTradeLineStrokeStyle." followed by the value name.
QString lumtraTradeLineStrokeStyleText(LumtraTradeLineStrokeStyle style);

// One horizontal order line on the price pane. Immutable and compared by
// identity: a drag preview or a dimmed line is a new record from copyWith.
class LumtraTradeLine {
public:
    struct Fields {
        double price = 0;
        LumtraTradeLineType type = LumtraTradeLineType::entry;
        QString label;
        QString groupKey;
        QRgb color = 0xFF38BDF8;
        double strokeWidth = 1.0;
        LumtraTradeLineStrokeStyle strokeStyle = LumtraTradeLineStrokeStyle::solid;
        bool draggable = false;
        bool visible = true;
        double opacity = 1.0;
    };

    explicit LumtraTradeLine(Fields fields);

    double price() const { return m_fields.price; }
    LumtraTradeLineType type() const { return m_fields.type; }
    const QString &label() const { return m_fields.label; }
    // Shared by the lines of one order or position group; compare it trimmed.
    const QString &groupKey() const { return m_fields.groupKey; }
    QRgb color() const { return m_fields.color; }
    double strokeWidth() const { return m_fields.strokeWidth; }
    LumtraTradeLineStrokeStyle strokeStyle() const { return m_fields.strokeStyle; }
    bool draggable() const { return m_fields.draggable; }
    bool visible() const { return m_fields.visible; }
    // As given; readers clamp it to 0..1.
    double opacity() const { return m_fields.opacity; }
    const Fields &fields() const { return m_fields; }

    std::shared_ptr<const LumtraTradeLine> copyWith(std::optional<double> price = std::nullopt,
                                                    std::optional<bool> visible = std::nullopt,
                                                    std::optional<double> opacity = std::nullopt) const;
    // The label prefix of the line's type in the given table ("Entry", "TP",
    // "SL" in English); an order line's own label, else "Trigger".
    QString displayLabelPrefixWith(const LumtraChartLocalizations &localizations) const;

private:
    Fields m_fields;
};

using LumtraTradeLinePtr = std::shared_ptr<const LumtraTradeLine>;

// A line moved by a drag: its place in the chart's trade-line list, before and after.
struct LumtraTradeLineChangeDetails {
    int index = 0;
    LumtraTradeLinePtr previousLine;
    LumtraTradeLinePtr nextLine;
};

struct LumtraTradeLineRemoveDetails {
    int index = 0;
    LumtraTradeLinePtr line;
};

struct LumtraTradeLineTapDetails {
    LumtraTradeLinePtr line;
};
