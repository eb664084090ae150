#include "ui/windowing/app_window_secondary_scene_shell.h"

#include "core/i18n/translation.h"
#include "framework/service_locator.h"
#include "ui/kit/lumtra_theme.h"
#include "ui/shortcuts/app_shortcut_host.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_scene_factory.h"
#include "ui/windowing/app_window_scene_scope.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

QVariantMap shortcutArguments(const AppWindowEntry &entry)
{
    return {{QStringLiteral("windowEntry"), QVariant::fromValue(entry)}};
}

} // namespace

AppWindowSecondarySceneShell::AppWindowSecondarySceneShell(const AppWindowEntry &entry, QWidget *parent)
    : QWidget(parent)
{
    Translation::ensureRegistered();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_scope = new AppWindowSceneScope(entry, this);
    layout->addWidget(m_scope);
    if (AppWindowSceneFactory *factory = ServiceLocator::instance().find<AppWindowSceneFactory>())
        m_scope->setChild(factory->buildScene(m_scope, entry));
    m_shortcuts = new AppShortcutHost(this, {ShortcutScope::global()}, shortcutArguments(entry));
}

const AppWindowEntry &AppWindowSecondarySceneShell::windowEntry() const
{
    return m_scope->entry();
}

void AppWindowSecondarySceneShell::updateEntry(const AppWindowEntry &entry)
{
    m_scope->setEntry(entry);
    m_shortcuts->setArguments(shortcutArguments(entry));
    applyWindowLook();
}

void AppWindowSecondarySceneShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyWindowLook();
}

void AppWindowSecondarySceneShell::applyWindowLook()
{
    QWidget *top = window();
    if (top == this)
        return;
    const AppWindowEntry &entry = windowEntry();
    if (top->windowTitle() != entry.title())
        top->setWindowTitle(entry.title());
    buildLumtraTheme(std::make_shared<WindowChromeTheme>(entry.chrome().backgroundColor)).apply(top);
}

void AppWindowSecondarySceneShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(0xFF262626));
}
