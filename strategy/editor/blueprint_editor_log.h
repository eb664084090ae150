#pragma once

#include "framework/reactive.h"

#include <QString>

#include <memory>

// What the controller shows outside itself: the full-window loading mask and
// alerts. The widgets install one; tests record.
class BlueprintEditorPresenter {
public:
    enum class AlertLevel { success, warning, error };
    virtual ~BlueprintEditorPresenter() = default;
    virtual void showLoading(const QString &text) = 0;
    virtual void hideLoading() = 0;
    virtual void alert(AlertLevel level, const QString &message) = 0;
};

struct BlueprintLogRecord {
    qint64 timeMs = 0;
    QString level; // "INFO", "WARN" or "ERROR"
    QString message;
};

// The editor's log panel and its alerts, which every part of the controller writes.
class BlueprintEditorLog {
public:
    explicit BlueprintEditorLog(std::shared_ptr<BlueprintEditorPresenter> presenter);

    // Newest first, at most 500.
    RxList<BlueprintLogRecord> records;
    void append(const QString &level, const QString &message);
    // Nothing without a presenter.
    void alert(BlueprintEditorPresenter::AlertLevel level, const QString &message) const;
    const std::shared_ptr<BlueprintEditorPresenter> &presenter() const { return m_presenter; }

private:
    std::shared_ptr<BlueprintEditorPresenter> m_presenter;
};
