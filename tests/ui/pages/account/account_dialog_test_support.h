#pragma once

#include "core/i18n/translation.h"
#include "core/orders/contract/trade_platform_service.h"
#include "framework/app_error.h"
#include "framework/completion_event.h"
#include "tests/core/accounts/account_test_support.h"
#include "tests/ui/kit/ui_events.h"
#include "tests/ui/kit/ui_test_support.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/lumtra_theme.h"
#include "ui/kit/text_widget.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

using namespace std::chrono_literals;

// An exchange service whose key check, permission probe and sign-in answer
// from a script; `gate` holds an answer back until the test releases it.
class ScriptedExchange final : public TradePlatformService {
public:
    explicit ScriptedExchange(QString name) : m_name(std::move(name)) {}
    QString displayName() const override { return m_name; }

    QCoro::Task<QVariantMap> verifyApiKey(SecretText apiKey, SecretText, SecretText) override
    {
        keysChecked.append(apiKey.reveal());
        co_await waitAtGate();
        QVariantMap answer = keyAnswer; // a copy: co_return of a member moves it out
        co_return answer;
    }
    QCoro::Task<QVariantMap> verifyApiPermissions(ApiCredentials) override
    {
        co_await waitAtGate();
        if (permissionFailure)
            throw AppError(*permissionFailure);
        QVariantMap answer = permissions;
        co_return answer;
    }
    QCoro::Task<bool> loginHandle(QVariantMap account) override
    {
        signIns.append(account);
        co_await waitAtGate();
        co_return signInAnswer;
    }

    // Answers of a key that passes every step.
    void passAll()
    {
        keyAnswer = {{QStringLiteral("status"), 0}};
        permissions = {{QStringLiteral("status"), 0},
                       {QStringLiteral("enableSpotAndMarginTrading"), true},
                       {QStringLiteral("enableFutures"), true},
                       {QStringLiteral("enableWithdrawals"), false}};
        permissionFailure.reset();
    }
    void holdAnswers() { gate = std::make_shared<CompletionEvent>(); }
    void releaseAnswers()
    {
        if (auto held = std::exchange(gate, nullptr))
            held->complete();
    }

    QVariantMap keyAnswer;
    QVariantMap permissions;
    std::optional<QString> permissionFailure;
    bool signInAnswer = true;
    std::shared_ptr<CompletionEvent> gate;
    QStringList keysChecked;
    QList<QVariantMap> signIns;

private:
    QCoro::Task<> waitAtGate()
    {
        if (auto held = gate)
            co_await *held;
    }
    QString m_name;
};

// The account services over a real database, the exchanges as scripts and a
// shown window on the fixture's fake clock, in the language of the test.
class AccountDialogFixture : public AccountFixture {
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        Translation::ensureRegistered();
        m_previousLocale = Translation::currentLocale();
        Translation::setCurrentLocale(locale());
        buildLumtraTheme().apply();
        for (const char *name : {"Binance", "ByBit", "OKX", "Bitget", "HTX"}) {
            auto exchange = std::make_unique<ScriptedExchange>(QLatin1String(name));
            exchanges.insert(QLatin1String(name), exchange.get());
            ServiceLocator::instance().put<TradePlatformService, ScriptedExchange>(std::move(exchange),
                                                                                   {.tag = QLatin1String(name)});
        }
        window = std::make_unique<QWidget>();
        window->resize(1100, 800);
        QPalette dark = window->palette();
        dark.setColor(QPalette::Window, QColor::fromRgba(0xFF1B1B1B));
        window->setPalette(dark);
        window->setAutoFillBackground(true);
        window->show();
        QApplication::setActiveWindow(window.get());
        AppAlertDialog::setGlobalContext(window.get());
        settle();
    }
    void TearDown() override
    {
        for (ScriptedExchange *exchange : std::as_const(exchanges))
            exchange->releaseAnswers();
        settle();
        window.reset();
        settle();
        AppAlertDialog::setGlobalContext(nullptr);
        Translation::setCurrentLocale(m_previousLocale);
        AccountFixture::TearDown();
    }
    virtual QString locale() const { return QStringLiteral("en_US"); }

    // Runs queued work, then moves the fake clock over dialog transitions.
    void settle(int advanceMs = 200)
    {
        UiFixtureWindow::flush();
        clock->advance(std::chrono::milliseconds(advanceMs));
        UiFixtureWindow::flush();
    }
    // Waits (real time, for the database worker) until `done` holds.
    bool settleUntil(const std::function<bool()> &done)
    {
        return testing_support::waitUntil(
            [&] {
                settle(50);
                return done();
            },
            5000ms);
    }
    template <class T>
    T *shown() const
    {
        const QList<T *> found = window->findChildren<T *>();
        for (T *widget : found)
            if (DialogRoute *route = DialogRoute::enclosing(widget); route && !route->isPopping())
                return widget;
        return nullptr;
    }
    QStringList alertTexts() const
    {
        QStringList texts;
        for (AppAlertDialog *alert : window->findChildren<AppAlertDialog *>())
            if (DialogRoute *route = DialogRoute::enclosing(alert); route && !route->isPopping())
                if (auto *label = alert->findChild<QLabel *>(QStringLiteral("alertMessage")))
                    texts.append(label->text());
        return texts;
    }
    void closeAlerts()
    {
        for (AppAlertDialog *alert : window->findChildren<AppAlertDialog *>())
            if (DialogRoute *route = DialogRoute::enclosing(alert); route && !route->isPopping())
                route->pop(false);
        settle();
    }
    // Types text into a field as the keyboard does.
    static void type(QWidget *editor, const QString &text)
    {
        editor->setFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(editor, &press);
        }
    }
    static void pressKey(QWidget *editor, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(editor, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(editor, &release);
    }
    static QString buttonLabel(ButtonWidget *button) { return button ? button->options().text : QString(); }
    // Writes the window to <build>/tests/account_gallery/<name>_<locale>.png.
    void savePng(const QString &name)
    {
        settle();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/account_gallery");
        QDir().mkpath(folder);
        EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/%1_%2.png").arg(name, locale())));
    }

    std::unique_ptr<QWidget> window;
    QMap<QString, ScriptedExchange *> exchanges;

private:
    std::optional<QString> m_previousLocale;
};
