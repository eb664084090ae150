#include "strategy/editor/blueprint_editor_log.h"

#include "framework/clock.h"

BlueprintEditorLog::BlueprintEditorLog(std::shared_ptr<BlueprintEditorPresenter> presenter)
    : m_presenter(std::move(presenter))
{
}

void BlueprintEditorLog::append(const QString &level, const QString &message)
{
    records.mutate([&](QList<BlueprintLogRecord> &list) {
        list.prepend({Clock::current().nowMs(), level, message});
        while (list.size() > 500)
            list.removeLast();
    });
}

void BlueprintEditorLog::alert(BlueprintEditorPresenter::AlertLevel level, const QString &message) const
{
    if (m_presenter)
        m_presenter->alert(level, message);
}
