#pragma once

#include <QCborMap>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

// A titled, coloured board drawn behind a set of nodes on the canvas. Groups
// are not nodes: a document keeps them as JSON maps in its metadata entry
// "canvasGroups". Immutable; a change builds a new group.
class BlueprintCanvasGroup {
public:
    struct Options {
        bool collapsed = false;
        bool composite = false;
        double paddingLeft = 20.0;
        double paddingTop = 42.0;
        double paddingRight = 20.0;
        double paddingBottom = 20.0;
        std::optional<double> frameLeft;
        std::optional<double> frameTop;
        std::optional<double> frameWidth;
        std::optional<double> frameHeight;
    };

    BlueprintCanvasGroup(QString id, QString title, QString color, QStringList nodeIds, const Options &options);
    BlueprintCanvasGroup(QString id, QString title, QString color, QStringList nodeIds);

    const QString &id() const { return m_id; }
    const QString &title() const { return m_title; }
    // Colour text such as "#2F80ED".
    const QString &color() const { return m_color; }
    // Drawn folded.
    bool collapsed() const { return m_options.collapsed; }
    // A composite block that the editor can enter as a scope of its own.
    bool composite() const { return m_options.composite; }
    double paddingLeft() const { return m_options.paddingLeft; }
    double paddingTop() const { return m_options.paddingTop; }
    double paddingRight() const { return m_options.paddingRight; }
    double paddingBottom() const { return m_options.paddingBottom; }
    std::optional<double> frameLeft() const { return m_options.frameLeft; }
    std::optional<double> frameTop() const { return m_options.frameTop; }
    std::optional<double> frameWidth() const { return m_options.frameWidth; }
    std::optional<double> frameHeight() const { return m_options.frameHeight; }
    // Member node ids in order; duplicates allowed.
    const QStringList &nodeIds() const { return m_nodeIds; }

    // The stored frame when all four values are set and the size is positive;
    // otherwise none, and the editor derives the box from the member nodes.
    std::optional<QRectF> frameRect() const;

    struct Changes {
        std::optional<bool> collapsed = {};
        std::optional<QString> color = {};
        std::optional<bool> composite = {};
        std::optional<double> frameHeight = {};
        std::optional<double> frameLeft = {};
        std::optional<double> frameTop = {};
        std::optional<double> frameWidth = {};
        std::optional<QStringList> nodeIds = {};
        std::optional<double> paddingBottom = {};
        std::optional<double> paddingLeft = {};
        std::optional<double> paddingRight = {};
        std::optional<double> paddingTop = {};
        std::optional<QString> title = {};
    };
    // Given values replace, omitted ones keep theirs; the id always stays, and
    // a frame value cannot be cleared this way.
    BlueprintCanvasGroup copyWith(const Changes &changes) const;

    // The 14 keys in field order; absent frame values as null.
    QCborMap toJson() const;

    // Lenient read with the defaults of the constructor; throws
    // BlueprintJsonTypeError when "nodeIds" is no list or a padding or frame
    // value is no number.
    static BlueprintCanvasGroup fromJson(const QCborMap &json);

    friend bool operator==(const BlueprintCanvasGroup &a, const BlueprintCanvasGroup &b);

private:
    QString m_id;
    QString m_title;
    QString m_color;
    QStringList m_nodeIds;
    Options m_options;
};
