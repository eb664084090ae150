#pragma once

#include "ui/windowing/app_window_entry.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

// What a window shows while its scene has no page of its own: a card with
// the window's title, a note, its id, scene, view, state and arguments.
class AppWindowPlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit AppWindowPlaceholderPage(const AppWindowEntry &entry, QWidget *parent = nullptr);

    const AppWindowEntry &entry() const { return m_entry; }
    void setEntry(const AppWindowEntry &entry);

    // The texts shown, for tests: explanation, each row's value, arguments.
    QString explanation() const;
    QString rowValue(const QString &label) const;
    QString argumentsText() const;

    static QString explanationFor(AppWindowSceneType scene);
    static QString viewIdText(const AppWindowEntry &entry);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    AppWindowEntry m_entry;
    QWidget *m_card = nullptr;
};
