#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

// Sees every pointer press of the process; a press that does not land on one
// of the watched panels is reported (with its global position) and still
// reaches whatever lies beneath. Pop-ups close themselves through it. The
// callback answers whether it is done; a done watcher reports nothing more.
class OutsidePressWatcher : public QObject {
    Q_OBJECT
public:
    OutsidePressWatcher(QList<QWidget *> panels, std::function<bool(QPoint globalPosition)> onOutsidePress,
                        QObject *parent = nullptr);
    ~OutsidePressWatcher() override;

    void addPanel(QWidget *panel) { m_panels.append(panel); }
    void removePanel(QWidget *panel) { m_panels.removeAll(panel); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isInsidePanel(const QWidget *widget) const;

    QList<QPointer<QWidget>> m_panels;
    std::function<bool(QPoint)> m_onOutsidePress;
    bool m_done = false;
};
