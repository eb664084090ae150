#include "core/exchange_kit/exchange_error_text.h"

#include "core/i18n/translation.h"

QString exchangeErrorText(const QString &platform, const QString &code, const QString &message)
{
    const QString text = message.trimmed();
    if (code.trimmed().isEmpty())
        return i18n(QStringLiteral("platform_error_text"),
                    {{QStringLiteral("platform"), platform}, {QStringLiteral("message"), text}})
            .trimmed();
    return i18n(QStringLiteral("platform_error_code_and_text"), {{QStringLiteral("platform"), platform},
                                                                 {QStringLiteral("code"), code.trimmed()},
                                                                 {QStringLiteral("message"), text}})
        .trimmed();
}
