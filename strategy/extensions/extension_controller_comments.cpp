// ExtensionController: the selected extension's comments and the user's rating.
#include "strategy/extensions/extension_controller.h"

#include "core/accounts/auth_service.h"
#include "framework/clock.h"
#include "strategy/extensions/extension_service.h"

#include <QDateTime>

QCoro::Task<> ExtensionController::loadExtensionComments(MarketExtension extension)
{
    const std::shared_ptr<bool> alive = m_alive;
    const int generation = ++m_commentGeneration;
    state.commentsLoading.set(true);
    const auto current = [&]() { return *alive && generation == m_commentGeneration; };
    try {
        const QList<MarketExtensionComment> comments = co_await ExtensionService::to().fetchExtensionComments(
            extension.resolvedPid());
        if (current())
            state.comments.set(comments);
    } catch (...) {
        if (current())
            state.commentsLoading.set(false);
        throw;
    }
    if (current())
        state.commentsLoading.set(false);
}

QCoro::Task<bool> ExtensionController::submitExtensionScore(QString comment, MarketExtension extension, int score)
{
    if (state.scoreSubmitting.value())
        co_return false;
    const std::shared_ptr<bool> alive = m_alive;
    state.scoreSubmitting.set(true);
    const auto done = [&]() {
        if (*alive)
            state.scoreSubmitting.set(false);
    };
    try {
        const bool saved = co_await ExtensionService::to().saveExtensionScore(comment, extension.resolvedPid(), score);
        if (!*alive)
            co_return false;
        if (!saved) {
            showAlert(QStringLiteral("extension_score_failed_message"), QStringLiteral("extension_score_failed_title"),
                      static_cast<int>(ExtensionAlerts::Kind::warning));
            done();
            co_return false;
        }
        co_await loadExtensionComments(extension);
        if (*alive) {
            ensureSubmittedCommentVisible(comment, extension, score);
            co_await loadMarket(true);
        }
    } catch (...) {
        done();
        throw;
    }
    done();
    co_return true;
}

void ExtensionController::ensureSubmittedCommentVisible(const QString &text, const MarketExtension &extension,
                                                        int score)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    for (const MarketExtensionComment &comment : state.comments.value())
        if (comment.details.trimmed() == trimmed && QString::number(comment.score, 'f', 0) == QString::number(score))
            return;
    MarketExtensionComment own;
    own.uid = currentUserText({"uid", "user_uid", "userUid"});
    own.role = currentUserCommentRole(extension);
    own.score = score;
    own.details = trimmed;
    own.createdAt =
        QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    state.comments.mutate([&own](QList<MarketExtensionComment> &comments) { comments.prepend(own); });
}

QString ExtensionController::currentUserText(std::initializer_list<const char *> keys) const
{
    AuthService *auth = ServiceLocator::instance().find<AuthService>();
    if (!auth)
        return {};
    const QVariantMap &info = auth->userInfo.value();
    for (const char *key : keys) {
        const QString text = info.value(QLatin1String(key)).toString().trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString ExtensionController::currentUserCommentRole(const MarketExtension &extension) const
{
    const QString role = currentUserText({"role", "user_role", "userRole"});
    const QString lower = role.toLower();
    if (lower == QLatin1String("admin") || lower == QLatin1String("administrator") || lower == QStringLiteral("管理员"))
        return role;
    const QString id = currentUserText({"id", "uid", "user_id"});
    if (!id.isEmpty() && id == QString::number(extension.authorId))
        return QStringLiteral("author");
    return role;
}
