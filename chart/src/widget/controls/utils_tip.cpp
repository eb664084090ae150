#include "chart/src/widget/controls/utils_tip.h"

#include "framework/async.h"
#include "framework/owned_sleeps.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace {

// The wait ends early, and runs nothing, when the tip goes first.
QCoro::Task<> after(std::chrono::milliseconds wait, std::weak_ptr<OwnedSleeps> sleeps, int generation,
                    const int *current, std::function<void()> then)
{
    if (co_await OwnedSleeps::sleep(std::move(sleeps), wait) && *current == generation)
        then();
}

} // namespace

UtilsTip::UtilsTip(QWidget *control, QString message)
    : QObject(control), m_control(control), m_message(std::move(message)), m_sleeps(std::make_shared<OwnedSleeps>())
{
    control->installEventFilter(this);
}

UtilsTip::~UtilsTip()
{
    ++m_generation;
    delete m_tip;
}

bool UtilsTip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_control)
        return false;
    switch (event->type()) {
    case QEvent::Enter: {
        const int generation = ++m_generation;
        runDetached(after(std::chrono::milliseconds(kWaitMs), m_sleeps, generation, &m_generation, [this] { show(); }));
        break;
    }
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
        ++m_generation;
        hide();
        break;
    default:
        break;
    }
    return false;
}

void UtilsTip::show()
{
    QWidget *window = m_control->window();
    if (!window || !m_control->isVisible() || m_message.isEmpty())
        return;
    hide();
    m_tip = new QLabel(m_message, window);
    m_tip->setObjectName(QStringLiteral("utilsTip"));
    m_tip->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tip->setStyleSheet(QStringLiteral("color: white; font-size: 12px; background: #2B2B2B;"
                                        " border: 1px solid #3B3B3B; border-radius: 4px; padding: 2px 8px;"));
    m_tip->adjustSize();
    const QRect control(m_control->mapTo(window, QPoint(0, 0)), m_control->size());
    int top = control.bottom() + 1 + kOffset;
    if (top + m_tip->height() > window->height())
        top = control.top() - kOffset - m_tip->height();
    const int left = std::clamp(control.center().x() - m_tip->width() / 2, 0,
                                std::max(0, window->width() - m_tip->width()));
    m_tip->move(left, std::max(0, top));
    m_tip->show();
    m_tip->raise();
    runDetached(after(std::chrono::milliseconds(kShowMs), m_sleeps, m_generation, &m_generation, [this] { hide(); }));
}

void UtilsTip::hide()
{
    if (m_tip) {
        m_tip->hide();
        m_tip->deleteLater();
    }
    m_tip = nullptr;
}
