#include "strategy/compiler/blueprint_expression_evaluator.h"

#include "strategy/model/blueprint_json.h"
#include "core/i18n/translation.h"

#include <QCborArray>

#include <cmath>
#include <cstdlib>

namespace {

// A failure that ends the evaluation; the message is already translated.
struct ExpressionError {
    QString message;
};

[[noreturn]] void fail(const char *key, const TranslationParams &params = {})
{
    throw ExpressionError{i18n(QLatin1String(key), params)};
}

bool isAsciiLetter(QChar ch)
{
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z');
}

bool isDigit(QChar ch)
{
    return ch >= u'0' && ch <= u'9';
}

// Decimal text with optional sign, fraction and exponent ("-1.5e3", ".5", "5.").
std::optional<double> parseDecimal(const QString &raw)
{
    const QString text = raw.trimmed();
    qsizetype pos = 0;
    if (pos < text.size() && (text.at(pos) == u'+' || text.at(pos) == u'-'))
        ++pos;
    qsizetype digits = 0;
    while (pos < text.size() && isDigit(text.at(pos)))
        ++pos, ++digits;
    if (pos < text.size() && text.at(pos) == u'.') {
        ++pos;
        while (pos < text.size() && isDigit(text.at(pos)))
            ++pos, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (pos < text.size() && (text.at(pos) == u'e' || text.at(pos) == u'E')) {
        ++pos;
        if (pos < text.size() && (text.at(pos) == u'+' || text.at(pos) == u'-'))
            ++pos;
        qsizetype exponentDigits = 0;
        while (pos < text.size() && isDigit(text.at(pos)))
            ++pos, ++exponentDigits;
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    return std::strtod(text.toLatin1().constData(), nullptr);
}

double euclideanRemainder(double left, double right)
{
    if (right == 0.0)
        return 0.0;
    const double remainder = std::fmod(left, right);
    return remainder < 0.0 ? remainder + std::fabs(right) : remainder;
}

} // namespace

BlueprintExpressionEvaluator::BlueprintExpressionEvaluator(QString expression, QCborMap variables)
    : m_expression(std::move(expression)), m_variables(std::move(variables))
{
}

BlueprintExpressionResult BlueprintExpressionEvaluator::evaluate()
{
    if (m_expression.trimmed().isEmpty())
        return {0.0, i18n(QStringLiteral("blueprint_runtime_expression_empty"))};
    try {
        tokenize();
        m_cursor = 0;
        m_depth = 0;
        const QCborValue value = parseConditional();
        expect(QStringLiteral("eof"));
        return {value, std::nullopt};
    } catch (const ExpressionError &error) {
        return {0.0, error.message};
    }
}

void BlueprintExpressionEvaluator::tokenize()
{
    m_tokens.clear();
    const QString text = m_expression.trimmed();
    const QString op = QStringLiteral("op");
    qsizetype p = 0;
    while (p < text.size()) {
        const QChar ch = text.at(p);
        if (ch.isSpace()) {
            ++p;
            continue;
        }
        bool twoChar = false;
        for (const char *candidate : {">=", "<=", "==", "!=", "&&", "||"}) {
            if (QStringView(text).mid(p, 2) == QLatin1String(candidate)) {
                m_tokens.append({op, QLatin1String(candidate)});
                p += 2;
                twoChar = true;
                break;
            }
        }
        if (twoChar)
            continue;
        if (QStringLiteral("()+-*/%!<>?:").contains(ch)) {
            m_tokens.append({op, QString(ch)});
            ++p;
            continue;
        }
        const bool startsNumber = isDigit(ch) || (ch == u'.' && p + 1 < text.size() && isDigit(text.at(p + 1)));
        if (startsNumber) {
            const qsizetype start = p;
            while (p < text.size() && isDigit(text.at(p)))
                ++p;
            if (p + 1 < text.size() && text.at(p) == u'.' && isDigit(text.at(p + 1))) {
                ++p;
                while (p < text.size() && isDigit(text.at(p)))
                    ++p;
            }
            m_tokens.append({QStringLiteral("number"), text.mid(start, p - start)});
            continue;
        }
        if (isAsciiLetter(ch) || ch == u'_') {
            const qsizetype start = p;
            while (p < text.size() && (isAsciiLetter(text.at(p)) || isDigit(text.at(p)) || text.at(p) == u'_'))
                ++p;
            const QString word = text.mid(start, p - start);
            const QString lowered = word.toLower();
            if (lowered == u"and")
                m_tokens.append({op, QStringLiteral("&&")});
            else if (lowered == u"or")
                m_tokens.append({op, QStringLiteral("||")});
            else if (lowered == u"not")
                m_tokens.append({op, QStringLiteral("!")});
            else
                m_tokens.append({QStringLiteral("identifier"), word});
            continue;
        }
        fail("blueprint_runtime_expression_unknown_fragment", {{QStringLiteral("fragment"), QString(ch)}});
    }
    m_tokens.append({QStringLiteral("eof"), QString()});
}

bool BlueprintExpressionEvaluator::matchOperator(const char *op)
{
    const Token &token = current();
    if (token.kind == u"op" && token.text == QLatin1String(op)) {
        ++m_cursor;
        return true;
    }
    return false;
}

void BlueprintExpressionEvaluator::expect(const QString &expected)
{
    const Token &token = current();
    if (token.text == expected || token.kind == expected) {
        if (m_cursor < m_tokens.size() - 1)
            ++m_cursor;
        return;
    }
    fail("blueprint_runtime_expression_expect_actual",
         {{QStringLiteral("expected"), expected}, {QStringLiteral("actual"), token.text}});
}

QCborValue BlueprintExpressionEvaluator::parseConditional()
{
    if (++m_depth > maxNestingDepth)
        fail("blueprint_runtime_expression_syntax_error_at", {{QStringLiteral("token"), current().text}});
    const QCborValue condition = parseOr();
    QCborValue result = condition;
    if (matchOperator("?")) {
        const QCborValue whenTrue = parseConditional();
        expect(QStringLiteral(":"));
        const QCborValue whenFalse = parseConditional();
        result = toBool(condition) ? whenTrue : whenFalse;
    }
    --m_depth;
    return result;
}

QCborValue BlueprintExpressionEvaluator::parseOr()
{
    QCborValue left = parseAnd();
    while (matchOperator("||")) {
        const QCborValue right = parseAnd();
        left = toBool(left) || toBool(right);
    }
    return left;
}

QCborValue BlueprintExpressionEvaluator::parseAnd()
{
    QCborValue left = parseEquality();
    while (matchOperator("&&")) {
        const QCborValue right = parseEquality();
        left = toBool(left) && toBool(right);
    }
    return left;
}

QCborValue BlueprintExpressionEvaluator::parseEquality()
{
    QCborValue left = parseComparison();
    for (;;) {
        if (matchOperator("==")) {
            const QCborValue right = parseComparison();
            left = equals(left, right);
        } else if (matchOperator("!=")) {
            const QCborValue right = parseComparison();
            left = !equals(left, right);
        } else {
            return left;
        }
    }
}

QCborValue BlueprintExpressionEvaluator::parseComparison()
{
    QCborValue left = parseAdditive();
    for (;;) {
        const char *ops[] = {">=", "<=", ">", "<"};
        const char *matched = nullptr;
        for (const char *op : ops) {
            if (matchOperator(op)) {
                matched = op;
                break;
            }
        }
        if (!matched)
            return left;
        const QCborValue right = parseAdditive();
        const double a = toDouble(left);
        const double b = toDouble(right);
        const QLatin1String op(matched);
        // Every comparison with NaN is false.
        if (op == QLatin1String(">="))
            left = a >= b;
        else if (op == QLatin1String("<="))
            left = a <= b;
        else if (op == QLatin1String(">"))
            left = a > b;
        else
            left = a < b;
    }
}

QCborValue BlueprintExpressionEvaluator::parseAdditive()
{
    QCborValue left = parseMultiplicative();
    for (;;) {
        if (matchOperator("+")) {
            const QCborValue right = parseMultiplicative();
            left = toDouble(left) + toDouble(right);
        } else if (matchOperator("-")) {
            const QCborValue right = parseMultiplicative();
            left = toDouble(left) - toDouble(right);
        } else {
            return left;
        }
    }
}

QCborValue BlueprintExpressionEvaluator::parseMultiplicative()
{
    QCborValue left = parseUnary();
    for (;;) {
        if (matchOperator("*")) {
            const QCborValue right = parseUnary();
            left = toDouble(left) * toDouble(right);
        } else if (matchOperator("/")) {
            const QCborValue right = parseUnary();
            const double divisor = toDouble(right);
            left = divisor == 0.0 ? 0.0 : toDouble(left) / divisor;
        } else if (matchOperator("%")) {
            const QCborValue right = parseUnary();
            left = euclideanRemainder(toDouble(left), toDouble(right));
        } else {
            return left;
        }
    }
}

QCborValue BlueprintExpressionEvaluator::parseUnary()
{
    if (++m_depth > maxNestingDepth)
        fail("blueprint_runtime_expression_syntax_error_at", {{QStringLiteral("token"), current().text}});
    QCborValue result;
    if (matchOperator("!"))
        result = !toBool(parseUnary());
    else if (matchOperator("-"))
        result = -toDouble(parseUnary());
    else
        result = parsePrimary();
    --m_depth;
    return result;
}

QCborValue BlueprintExpressionEvaluator::parsePrimary()
{
    const Token token = current();
    if (token.kind == u"number") {
        ++m_cursor;
        bool ok = false;
        const double number = token.text.toDouble(&ok);
        return ok ? number : 0.0;
    }
    if (token.kind == u"identifier") {
        ++m_cursor;
        return lookupVariable(token.text);
    }
    if (token.kind == u"op" && token.text == u"(") {
        ++m_cursor;
        const QCborValue value = parseConditional();
        expect(QStringLiteral(")"));
        return value;
    }
    fail("blueprint_runtime_expression_syntax_error_at", {{QStringLiteral("token"), token.text}});
}

QCborValue BlueprintExpressionEvaluator::lookupVariable(const QString &identifier) const
{
    const QString lowered = identifier.toLower();
    if (lowered == u"true")
        return true;
    if (lowered == u"false")
        return false;
    if (m_variables.contains(identifier))
        return m_variables.value(identifier);
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it) {
        if (it.key().toString().toLower() == lowered)
            return it.value();
    }
    if (lowered == u"pi")
        return 3.141592653589793;
    if (lowered == u"e")
        return 2.718281828459045;
    fail("blueprint_runtime_expression_unknown_variable", {{QStringLiteral("key"), identifier}});
}

QCborValue BlueprintExpressionEvaluator::resolveScalar(const QCborValue &value)
{
    QCborValue current = value;
    // Iterative, so a deeply nested value cannot exhaust the stack.
    for (;;) {
        if (current.isArray()) {
            const QCborArray list = current.toArray();
            if (list.isEmpty())
                return QCborValue(QCborValue::Undefined);
            current = list.last();
            continue;
        }
        if (current.isMap()) {
            const QCborMap map = current.toMap();
            bool found = false;
            for (const char *key : {"value", "latest", "result", "signal", "close", "time", "open", "high", "low",
                                    "series", "items"}) {
                const QString name = QLatin1String(key);
                if (map.contains(name)) {
                    current = map.value(name);
                    found = true;
                    break;
                }
            }
            if (!found)
                return QCborValue(QCborValue::Undefined);
            continue;
        }
        if (current.isInteger() || current.isDouble() || current.isBool() || current.isString())
            return current;
        return QCborValue(QCborValue::Undefined);
    }
}

double BlueprintExpressionEvaluator::toDouble(const QCborValue &value)
{
    const QCborValue scalar = resolveScalar(value);
    if (scalar.isDouble())
        return scalar.toDouble();
    if (scalar.isInteger())
        return double(scalar.toInteger());
    if (scalar.isBool())
        return scalar.toBool() ? 1.0 : 0.0;
    if (scalar.isString()) {
        if (const std::optional<double> parsed = parseDecimal(scalar.toString()))
            return *parsed;
        return scalar.toString().trimmed().toLower() == u"true" ? 1.0 : 0.0;
    }
    return 0.0;
}

bool BlueprintExpressionEvaluator::toBool(const QCborValue &value)
{
    const QCborValue scalar = resolveScalar(value);
    if (scalar.isBool())
        return scalar.toBool();
    if (scalar.isInteger())
        return scalar.toInteger() != 0;
    if (scalar.isDouble())
        return scalar.toDouble() != 0.0;
    if (scalar.isString()) {
        const QString text = scalar.toString().trimmed().toLower();
        return text == u"true" || text == u"1";
    }
    return false;
}

bool BlueprintExpressionEvaluator::equals(const QCborValue &left, const QCborValue &right)
{
    const QCborValue a = resolveScalar(left);
    const QCborValue b = resolveScalar(right);
    const auto numericSide = [](const QCborValue &side) {
        return side.isInteger() || side.isDouble() || side.isBool()
            || (side.isString() && parseDecimal(side.toString()).has_value());
    };
    if (numericSide(a) || numericSide(b)) {
        const double difference = std::fabs(toDouble(a) - toDouble(b));
        return difference < 0.0000001; // NaN is unequal
    }
    return BlueprintJson::text(a).trimmed() == BlueprintJson::text(b).trimmed();
}
