#pragma once

#include <QWidget>

#include <optional>

// Wraps the content of every route; remembers the id of the window it is shown in.
class KeyboardStateGuard : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardStateGuard(QWidget *child, QWidget *parent = nullptr);
    std::optional<int> viewId() const { return m_viewId; }

protected:
    bool event(QEvent *event) override;

private:
    void refreshViewId();
    std::optional<int> m_viewId;
};
