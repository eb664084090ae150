#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

// The outcome of one expression: the value (a float, a boolean, or whatever a
// variable held) and, on failure, the value 0 and the translated error text.
struct BlueprintExpressionResult {
    QCborValue value;
    std::optional<QString> error;
};

// The formula language of the expression nodes ("a + b - c",
// "close > open && rsi < 30", "cond ? a : b"): a tokenizer and a
// recursive-descent parser that computes the value while it parses. Both
// operands of "&&"/"||" and both branches of "?:" are always evaluated, so an
// error anywhere fails the whole expression. A text that parses is compiled
// once into a tree (cached per thread by its text) and evaluated from that in
// the same order; a text that does not parse takes the parsing path every
// time, so its error names the same token.
class BlueprintExpressionEvaluator {
public:
    // Deeper nesting than this fails as a syntax error instead of exhausting
    // the stack on a crafted expression.
    static constexpr int maxNestingDepth = 200;

    BlueprintExpressionEvaluator(QString expression, QCborMap variables);
    // Input keys with their aliases: the variables are the inputs with each
    // alias set to its key's input (in pair order, a later pair winning),
    // looked up without building that map unless a name needs the
    // case-insensitive search.
    using AliasPairs = QList<std::pair<QString, QString>>;
    BlueprintExpressionEvaluator(QString expression, QCborMap inputs, AliasPairs aliases);
    // The variables map the two-part form stands for.
    static QCborMap mergeAliases(const QCborMap &inputs, const AliasPairs &aliases);

    // Never throws.
    BlueprintExpressionResult evaluate();

    // The conversions of the language, also used by the node evaluator.
    // A scalar (number, boolean, text) or undefined: lists give their last
    // element, maps their first present "value", "latest", "result", ... key.
    static QCborValue resolveScalar(const QCborValue &value);
    static double toDouble(const QCborValue &value);
    static bool toBool(const QCborValue &value);
    static bool equals(const QCborValue &left, const QCborValue &right);

private:
    class Program;
    static std::shared_ptr<const Program> compiledProgram(const QString &expression);
    static QCborValue lookupVariable(const QCborMap &variables, const QString &identifier);
    class Variables;

    struct Token {
        QString kind;
        QString text;
    };

    void tokenize();
    QCborValue parseConditional();
    QCborValue parseOr();
    QCborValue parseAnd();
    QCborValue parseEquality();
    QCborValue parseComparison();
    QCborValue parseAdditive();
    QCborValue parseMultiplicative();
    QCborValue parseUnary();
    QCborValue parsePrimary();
    const Token &current() const { return m_tokens.at(m_cursor); }
    bool matchOperator(const char *op);
    void expect(const QString &expected);

    QString m_expression;
    QCborMap m_variables;
    std::optional<AliasPairs> m_aliases;
    QList<Token> m_tokens;
    qsizetype m_cursor = 0;
    int m_depth = 0;
};
