#include "strategy/compiler/blueprint_expression_evaluator.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "tests/strategy/runtime_test_support.h"

#include <QCborArray>

#include <cmath>
#include <limits>

namespace {

BlueprintExpressionResult run(const QString &expression, const QCborMap &variables = {})
{
    return BlueprintExpressionEvaluator(expression, variables).evaluate();
}

struct NumberCase {
    const char *expression;
    double expected;
};

TEST(BlueprintExpression, ArithmeticPrecedenceAndDivisionRules)
{
    const NumberCase cases[] = {
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"2 - 3 - 4", -5},
        {"8 / 2 / 2", 2},
        {"5 / 0", 0},
        {"0 / 0", 0},
        {"5 % 0", 0},
        {"-7 % 3", 2},
        {"7 % -3", 1},
        {"7.5 % 2", 1.5},
        {"--3", 3},
        {".5 + 1", 1.5},
        {"pi", 3.141592653589793},
        {"E", 2.718281828459045},
        {"2 * -3", -6},
    };
    for (const NumberCase &c : cases) {
        const BlueprintExpressionResult result = run(QString::fromLatin1(c.expression));
        EXPECT_FALSE(result.error.has_value())
            << c.expression << ": " << result.error.value_or(QString()).toStdString();
        EXPECT_DOUBLE_EQ(result.value.toDouble(), c.expected) << c.expression;
    }
}

TEST(BlueprintExpression, LogicComparisonAndEquality)
{
    const QCborMap variables{{QStringLiteral("a"), true},
                             {QStringLiteral("b"), false},
                             {QStringLiteral("t1"), QStringLiteral("abc")},
                             {QStringLiteral("t2"), QStringLiteral(" abc")},
                             {QStringLiteral("zero"), 0}};
    const std::pair<const char *, bool> cases[] = {
        {"a AND NOT b", true},      {"A and b", false},  {"a || b", true},
        {"1 < 2 < 3", true},        {"1 == true", true}, {"t1 == t2", true},
        {"t1 == zero", true},       {"t1 != t2", false}, {"1 > 2 ? false : true", true},
        {"0.1 + 0.2 == 0.3", true},
    };
    for (const auto &[expression, expected] : cases) {
        const BlueprintExpressionResult result = run(QString::fromLatin1(expression), variables);
        ASSERT_FALSE(result.error.has_value()) << expression << ": " << result.error->toStdString();
        EXPECT_EQ(result.value.toBool(), expected) << expression;
    }
}

TEST(BlueprintExpression, VariablesResolveThroughScalarsAndKeepRawValues)
{
    const QCborArray list{1, 2, 3};
    const QCborMap closeMap{{QStringLiteral("close"), 5}, {QStringLiteral("open"), 4}};
    const QCborMap nullValueMap{{QStringLiteral("value"), QCborValue(QCborValue::Null)}, {QStringLiteral("close"), 5}};
    const QCborMap variables{{QStringLiteral("list"), list},
                             {QStringLiteral("bar"), closeMap},
                             {QStringLiteral("odd"), nullValueMap},
                             {QStringLiteral("pi"), 3}};
    EXPECT_DOUBLE_EQ(run(QStringLiteral("list * 2"), variables).value.toDouble(), 6.0);
    EXPECT_DOUBLE_EQ(run(QStringLiteral("bar + 0"), variables).value.toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(run(QStringLiteral("odd + 0"), variables).value.toDouble(), 0.0);
    EXPECT_EQ(run(QStringLiteral("PI"), variables).value, QCborValue(3));      // a variable named pi wins
    EXPECT_EQ(run(QStringLiteral("list"), variables).value, QCborValue(list)); // the raw value
}

// Inputs with aliases mean the inputs with each alias set in pair order; the
// lookup without the merged map must give what the merged map gives.
TEST(BlueprintExpression, AliasesResolveAsTheMergedVariables)
{
    const QCborMap inputs{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}, {QStringLiteral("Close"), 7}};
    const BlueprintExpressionEvaluator::AliasPairs aliases{{QStringLiteral("a"), QStringLiteral("fast")},
                                                           {QStringLiteral("b"), QStringLiteral("fast")},
                                                           {QStringLiteral("a"), QStringLiteral("b")},
                                                           {QStringLiteral("missing"), QStringLiteral("slow")}};
    for (const char *expression : {"fast", "b", "a", "close", "CLOSE + fast", "FAST", "slow", "a > b ? 1 : 0"}) {
        SCOPED_TRACE(expression);
        const QString text = QLatin1String(expression);
        const BlueprintExpressionResult merged = run(text, BlueprintExpressionEvaluator::mergeAliases(inputs, aliases));
        const BlueprintExpressionResult lazy = BlueprintExpressionEvaluator(text, inputs, aliases).evaluate();
        EXPECT_EQ(lazy.value, merged.value);
        EXPECT_EQ(lazy.error, merged.error);
    }
    // A later pair wins, an alias shadows an input of its name, an absent key gives no alias.
    EXPECT_EQ(BlueprintExpressionEvaluator(QStringLiteral("fast"), inputs, aliases).evaluate().value, QCborValue(2));
    EXPECT_EQ(BlueprintExpressionEvaluator(QStringLiteral("b"), inputs, aliases).evaluate().value, QCborValue(1));
    EXPECT_TRUE(BlueprintExpressionEvaluator(QStringLiteral("slow"), inputs, aliases).evaluate().error.has_value());
    // A text that does not parse sees the same variables.
    EXPECT_TRUE(BlueprintExpressionEvaluator(QStringLiteral("fast +"), inputs, aliases).evaluate().error.has_value());
}

TEST(BlueprintExpression, FailuresReportTheirMessageAndZero)
{
    useEnglishTexts();
    const std::pair<const char *, const char *> cases[] = {
        {"true ? 1 : zz", "Unknown variable: zz"},
        {"1e3", "Expression syntax error, expected eof, got e3"},
        {"1.", "Unknown expression fragment: ."},
        {"a = b", "Unknown expression fragment: ="},
        {"1 2", "Expression syntax error, expected eof, got 2"},
        {"(1 + 2", "Expression syntax error, expected ), got "},
        {"1 ? 2", "Expression syntax error, expected :, got "},
        {"   ", "Expression is empty"},
        {"* 2", "Expression syntax error at: *"},
        {"1 +", "Expression syntax error at: "},
    };
    for (const auto &[expression, message] : cases) {
        const BlueprintExpressionResult result = run(QString::fromLatin1(expression),
                                                     {{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}});
        ASSERT_TRUE(result.error.has_value()) << expression;
        EXPECT_EQ(*result.error, QString::fromLatin1(message)) << expression;
        EXPECT_EQ(result.value.toDouble(), 0.0) << expression;
    }
}

TEST(BlueprintExpression, DeepNestingFailsInsteadOfExhaustingTheStack)
{
    const QString deep = QString(100'000, u'(') + u'1';
    const BlueprintExpressionResult parenthesised = run(deep);
    EXPECT_TRUE(parenthesised.error.has_value());
    const BlueprintExpressionResult negated = run(QString(100'000, u'!') + u'1');
    EXPECT_TRUE(negated.error.has_value());
    // Nesting within the limit still works.
    EXPECT_DOUBLE_EQ(run(QString(50, u'(') + u'2' + QString(50, u')')).value.toDouble(), 2.0);
}

TEST(BlueprintExpression, Conversions)
{
    EXPECT_DOUBLE_EQ(BlueprintExpressionEvaluator::toDouble(QStringLiteral(" -1.5e2 ")), -150.0);
    EXPECT_DOUBLE_EQ(BlueprintExpressionEvaluator::toDouble(QStringLiteral("TRUE")), 1.0);
    EXPECT_DOUBLE_EQ(BlueprintExpressionEvaluator::toDouble(QStringLiteral("abc")), 0.0);
    EXPECT_TRUE(BlueprintExpressionEvaluator::toBool(std::nan("")));
    EXPECT_TRUE(BlueprintExpressionEvaluator::toBool(QStringLiteral(" 1 ")));
    EXPECT_FALSE(BlueprintExpressionEvaluator::toBool(QStringLiteral("yes")));
    EXPECT_FALSE(BlueprintExpressionEvaluator::equals(std::nan(""), std::nan("")));
    EXPECT_TRUE(BlueprintExpressionEvaluator::resolveScalar(QCborArray{}).isUndefined());
    EXPECT_EQ(BlueprintExpressionEvaluator::resolveScalar(QCborMap{{QStringLiteral("latest"), QCborArray{1, 7}}}),
              QCborValue(7));
}

// A formula compiled with its names bound by position gives, over plain
// The plain values among a formula's values, read by position; records which it reads.
class PlainValues final : public BlueprintCompiledExpression::PlainReader {
public:
    explicit PlainValues(const QCborValue *values) : m_values(values) {}
    bool read(int position, BlueprintExpressionScalar &out) const override
    {
        reads.append(QChar(u'a' + position));
        const std::optional<BlueprintExpressionScalar> plain = BlueprintExpressionScalar::plain(m_values[position]);
        if (plain)
            out = *plain;
        return plain.has_value();
    }
    mutable QString reads;

private:
    const QCborValue *m_values;
};

// Read on demand, a formula reads the right side of "and" only after a true
// left side and of "or" only after a false one, everything else in order;
// it gives no value once a value it reads is not plain.
TEST(BlueprintExpression, CompiledFormulasReadOnlyWhatDecidesTheResult)
{
    const auto bind = [](const QString &name) -> std::optional<BlueprintCompiledExpression::Binding> {
        return BlueprintCompiledExpression::Binding::at(int(name.at(0).unicode() - u'a'));
    };
    const QCborValue list = QCborArray{1};
    struct Case {
        const char *formula;
        QCborValue a, b, c;
        const char *reads;
        std::optional<bool> result;
    };
    const Case cases[] = {
        {"a and b", false, list, 0, "a", false},        {"a and b", 2.0, true, 0, "ab", true},
        {"a and b", true, list, 0, "ab", std::nullopt}, {"a or b", 0.5, list, 0, "a", true},
        {"a or b", 0, false, 0, "ab", false},           {"a and b and c", 0.0, list, list, "a", false},
        {"a and b and c", true, 0, list, "ab", false},  {"(a and b) or c", false, list, true, "ac", true},
        {"a or b and c", false, 0, list, "ab", false},  {"a > 0 and b - c >= 1", 0, list, list, "a", false},
        {"a > 0 and b - c >= 1", 1, 3, 1, "abc", true}, {"not a or c", false, list, list, "a", true},
        {"a ? b : c", true, 1, 0, "abc", true},         {"a ? b : c", true, 1, list, "abc", std::nullopt},
        {"a + b and c", list, 1, 0, "a", std::nullopt},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.formula);
        const std::optional<BlueprintCompiledExpression> compiled =
            BlueprintCompiledExpression::compile(QLatin1String(test.formula), bind);
        ASSERT_TRUE(compiled);
        const QCborValue values[] = {test.a, test.b, test.c};
        const PlainValues reader(values);
        const std::optional<BlueprintExpressionScalar> result = compiled->evaluateScalar(reader);
        EXPECT_EQ(reader.reads, QLatin1String(test.reads));
        ASSERT_EQ(result.has_value(), test.result.has_value());
        if (test.result)
            EXPECT_EQ(result->toBool(), *test.result);
    }
}

// values and over any values, what the parsing path gives over a map holding
// them: the same value to the last bit (NaN, -0.0, integers kept apart) and
// the same error where an unknown name is reached.
TEST(BlueprintExpression, CompiledFormulasGiveWhatTheParsingPathGives)
{
    useEnglishTexts();
    const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const auto bind = [&names](const QString &name) -> std::optional<BlueprintCompiledExpression::Binding> {
        if (names.contains(name))
            return BlueprintCompiledExpression::Binding::at(int(names.indexOf(name)));
        if (name == u"pi")
            return BlueprintCompiledExpression::Binding::of(3.141592653589793);
        return BlueprintCompiledExpression::Binding::unknown();
    };
    // The last one nests deeper than the operand stack's inline room.
    const char *formulas[] = {"a",
                              "-a",
                              "!a",
                              "a + b",
                              "a - b * c",
                              "a / b",
                              "a % b",
                              "a == b",
                              "a != b",
                              "a >= b",
                              "a <= b && c",
                              "a > b || c",
                              "a < b",
                              "a ? b : c",
                              "!a ? -b : c % a",
                              "a and (b or not c)",
                              "a and b and c",
                              "a or b and c or a",
                              "(a or b) and not (c and a)",
                              "a > 0 and b - c >= 1 and b < c",
                              "a ? b and c : c or a",
                              "(a + 1) * (b - 2) / c",
                              "pi * a - 0.001",
                              "zz + a",
                              "a ? zz : b",
                              "a ? b : (c ? a : b) + 1",
                              "pi > a ? -pi : a",
                              "b * yy + zz",
                              "a - (b - (c - (a - (b - (c - (a - (b - (c - (a - (b - (c - (a - (b - (c - (a - (b - (c"
                              " - (a))))))))))))))))))"};
    const QCborValue plainValues[] = {2.5, 0.0, -0.0, std::nan(""), 3, qint64(-7), true, false, 1e308};
    const QCborValue otherValues[] = {QCborValue(QCborValue::Null),
                                      QStringLiteral(" 2.5 "),
                                      QStringLiteral("abc"),
                                      QCborArray{1, 4.5},
                                      QCborArray{},
                                      QCborMap{{QStringLiteral("value"), 3}}};
    const auto same = [](const BlueprintExpressionResult &left, const BlueprintExpressionResult &right) {
        return BlueprintRuntimeValues::sameBits(left.value, right.value) && left.error == right.error;
    };
    for (const char *formula : formulas) {
        SCOPED_TRACE(formula);
        const QString text = QLatin1String(formula);
        const std::optional<BlueprintCompiledExpression> compiled = BlueprintCompiledExpression::compile(text, bind);
        ASSERT_TRUE(compiled);
        ASSERT_TRUE(compiled->takesPlainValues());
        const auto check = [&](const QCborValue &a, const QCborValue &b, const QCborValue &c) {
            const QCborValue values[] = {a, b, c};
            const BlueprintExpressionResult expected = run(text, {{names[0], a}, {names[1], b}, {names[2], c}});
            EXPECT_TRUE(same(compiled->evaluate(values), expected))
                << BlueprintJson::encode(QCborArray{a, b, c}).constData();
            // Read on demand, a value left unread may be any value.
            if (const std::optional<BlueprintExpressionScalar> read = compiled->evaluateScalar(PlainValues(values)))
                EXPECT_TRUE(same({read->toCbor(), std::nullopt}, expected))
                    << BlueprintJson::encode(QCborArray{a, b, c}).constData();
            const std::optional<BlueprintExpressionScalar> plain[] = {BlueprintExpressionScalar::plain(a),
                                                                      BlueprintExpressionScalar::plain(b),
                                                                      BlueprintExpressionScalar::plain(c)};
            if (!plain[0] || !plain[1] || !plain[2])
                return;
            const BlueprintExpressionScalar scalars[] = {*plain[0], *plain[1], *plain[2]};
            EXPECT_TRUE(same(compiled->evaluate(scalars), expected))
                << BlueprintJson::encode(QCborArray{a, b, c}).constData();
        };
        for (const QCborValue &a : plainValues) {
            for (const QCborValue &b : plainValues) {
                for (const QCborValue &c : {QCborValue(-2.0), QCborValue(true), QCborValue(0)})
                    check(a, b, c);
            }
        }
        for (const QCborValue &other : otherValues) {
            check(other, 1.5, true);
            check(2, other, false);
            check(false, 0.5, other);
        }
    }
}

} // namespace

// Worked out over doubles, a formula reads the same values in the same order
// as over plain values, gives a number where that gives a value, and the
// number is that value's toDouble to the last bit with its toBool as != 0.
TEST(BlueprintExpression, FormulasOverDoublesGiveTheScalarOfThePlainValue)
{
    const auto bind = [](const QString &name) -> std::optional<BlueprintCompiledExpression::Binding> {
        if (name == u"pi")
            return BlueprintCompiledExpression::Binding::of(3.141592653589793);
        if (name == u"zz")
            return BlueprintCompiledExpression::Binding::unknown();
        return BlueprintCompiledExpression::Binding::at(int(name.at(0).unicode() - u'a'));
    };
    const char *formulas[] = {"a",
                              "-a",
                              "!a",
                              "not not a",
                              "a + b - c",
                              "a * b / c",
                              "a / b",
                              "a % b",
                              "a == b",
                              "a != b",
                              "a >= b",
                              "a <= b && c",
                              "a > b || c",
                              "a < b",
                              "a ? b : c",
                              "!a ? -b : c % a",
                              "a and (b or not c)",
                              "a or b and c or a",
                              "a > 0 and b - c >= 1 and b < c",
                              "a and b > c and a > b and c and (b <= 0 or a - b >= 2)",
                              "a ? b and c : c or a",
                              "pi * a - 0.001",
                              "2 - a + 1",
                              "(a and b) + c",
                              "a * 2 > b and c <= 0.5",
                              "(a or b) - 1 >= c or not (b and c - a)",
                              "c ? a - b : b + c * a",
                              "(a or b) or c and (b or c or a)",
                              "a and (b or c) and not (a and c) or b",
                              "a ? zz : b",
                              "zz and a",
                              "a - (b - (c - (a - (b - (c - (a - (b - (c - (a - (b - (c - (a - (b - (c - (a - (b - (c"
                              " - (a))))))))))))))))))"};
    const QCborValue values[] = {2.5,   0.0,   -0.0, std::nan(""), 3, qint64(-7), qint64(9007199254740993), true,
                                 false, 1e308, -1.0, QCborArray{1}};
    for (const char *formula : formulas) {
        SCOPED_TRACE(formula);
        const std::optional<BlueprintCompiledExpression> compiled =
            BlueprintCompiledExpression::compile(QLatin1String(formula), bind);
        ASSERT_TRUE(compiled);
        for (const QCborValue &a : values) {
            for (const QCborValue &b : values) {
                for (const QCborValue &c : {QCborValue(-2.0), QCborValue(true), QCborValue(0), QCborValue(false)}) {
                    const QCborValue operands[] = {a, b, c};
                    SCOPED_TRACE(BlueprintJson::encode(QCborArray{a, b, c}).constData());
                    const PlainValues reader(operands);
                    const std::optional<BlueprintExpressionScalar> expected = compiled->evaluateScalar(reader);
                    QString reads;
                    const std::optional<double> number = compiled->evaluateNumber([&](int position, double &out) {
                        reads.append(QChar(u'a' + position));
                        const std::optional<BlueprintExpressionScalar> plain = BlueprintExpressionScalar::plain(
                            operands[position]);
                        if (plain)
                            out = plain->toDouble();
                        return plain.has_value();
                    });
                    EXPECT_EQ(reads, reader.reads);
                    ASSERT_EQ(number.has_value(), expected.has_value());
                    if (!expected)
                        continue;
                    EXPECT_TRUE(BlueprintRuntimeValues::sameBits(*number, expected->toDouble()));
                    EXPECT_EQ(*number != 0.0, expected->toBool());
                }
            }
        }
    }
}

// A decision in a chain of "and" and "or" goes straight to where the
// operators after it would send it: over doubles a chain gives what the
// plain path gives, reading the same names in the same order, for every
// mix of true, false, NaN and unreadable operands.
TEST(BlueprintExpression, ChainedDecisionsOverDoublesGiveWhatThePlainPathGives)
{
    const auto bind = [](const QString &name) -> std::optional<BlueprintCompiledExpression::Binding> {
        return BlueprintCompiledExpression::Binding::at(int(name.at(0).unicode() - u'a'));
    };
    const char *formulas[] = {"a and b and c and d and e",
                              "a or b or c or d or e",
                              "a and b or c and d or e",
                              "a or b and c or d and e",
                              "(a and b) and (c or d) or e",
                              "(a or b) and c and (d or e)",
                              "a and (b or c or d) and e",
                              "not (a and b and c) or d and e",
                              "a and b > 0 and c and (d <= 0 or e - d >= 1)",
                              "(a ? b and c : d or e) and a",
                              "a and b and c or d or e and a"};
    const QCborValue operands[] = {true, false, std::nan(""), QCborArray{1}};
    for (const char *formula : formulas) {
        SCOPED_TRACE(formula);
        const std::optional<BlueprintCompiledExpression> compiled =
            BlueprintCompiledExpression::compile(QLatin1String(formula), bind);
        ASSERT_TRUE(compiled);
        for (int mix = 0; mix < 4 * 4 * 4 * 4 * 4; ++mix) {
            QCborValue values[5];
            for (int at = 0, rest = mix; at < 5; ++at, rest /= 4)
                values[at] = operands[rest % 4];
            SCOPED_TRACE(
                BlueprintJson::encode(QCborArray{values[0], values[1], values[2], values[3], values[4]}).constData());
            const PlainValues reader(values);
            const std::optional<BlueprintExpressionScalar> expected = compiled->evaluateScalar(reader);
            QString reads;
            const std::optional<double> number = compiled->evaluateNumber([&](int position, double &out) {
                reads.append(QChar(u'a' + position));
                const std::optional<BlueprintExpressionScalar> plain = BlueprintExpressionScalar::plain(
                    values[position]);
                if (plain)
                    out = plain->toDouble();
                return plain.has_value();
            });
            EXPECT_EQ(reads, reader.reads);
            ASSERT_EQ(number.has_value(), expected.has_value());
            if (expected)
                EXPECT_TRUE(BlueprintRuntimeValues::sameBits(*number, expected->toDouble()));
        }
    }
}

// A chain of comparisons ("and" over "or" over comparisons of names,
// numbers and one operator of two between them) is worked out link by link:
// it gives what the steps give, to the last bit, reading the same names in
// the same order, over edge values (NaN, infinities, -0.0, huge numbers,
// booleans, unreadable names); every other formula takes the steps.
TEST(BlueprintExpression, ComparisonChainsGiveWhatTheStepsGive)
{
    const auto bind = [](const QString &name) -> std::optional<BlueprintCompiledExpression::Binding> {
        if (name == u"pi")
            return BlueprintCompiledExpression::Binding::of(3.141592653589793);
        return BlueprintCompiledExpression::Binding::at(int(name.at(0).unicode() - u'a'));
    };
    struct Case {
        const char *formula;
        bool chain;
    };
    const Case cases[] = {
        // The trend template's conditions.
        {"a and b > c and d > b and e and (g <= 0 or f - g >= 14400000)", true},
        {"a and b < c and d < b and e and (g <= 0 or f - g >= 14400000)", true},
        {"a > 0 and d - e >= 28800000 and b < c and f < c", true},
        {"a < 0 and d - e >= 28800000 and b > c and f > c", true},
        {"a > b", true},
        {"a == b or a != c", true},
        {"a / b < c and b * c > a", true},
        {"a + b and c", true},
        {"a and (b and (c or d)) or e", false},
        {"a and (b and (c or d))", true},
        {"(a or b) and (c or d or e) and f", true},
        {"0.5 < a or pi >= b - 1", true},
        {"a and 2", true},
        {"a - 0 >= 0 and b + c == d / 0", true},
        {"a >= -1", false},
        {"a", false},
        {"a + b", false},
        {"a or b", true},
        {"not a and b", false},
        {"a ? b : c", false},
        {"(a and b) or c", false},
        {"(a + b) * c > d", false},
        {"a % b > c", false},
        {"-a > b", false},
    };
    const QCborValue operands[] = {true,
                                   false,
                                   std::nan(""),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   -0.0,
                                   0.0,
                                   1e308,
                                   -1e308,
                                   2.5,
                                   14400000.0,
                                   qint64(-3),
                                   QCborArray{1}};
    constexpr int operandCount = int(std::size(operands));
    for (const Case &test : cases) {
        SCOPED_TRACE(test.formula);
        const std::optional<BlueprintCompiledExpression> compiled =
            BlueprintCompiledExpression::compile(QLatin1String(test.formula), bind);
        ASSERT_TRUE(compiled);
        EXPECT_EQ(compiled->isComparisonChain(), test.chain);
        // A fixed walk over mixes of seven operands, each operand at every name.
        quint64 mixer = 0x9e3779b97f4a7c15ULL;
        for (int mix = 0; mix < 6000; ++mix) {
            QCborValue values[7];
            for (int at = 0; at < 7; ++at) {
                mixer = mixer * 6364136223846793005ULL + 1442695040888963407ULL;
                values[at] = operands[mix < operandCount ? (mix + at) % operandCount
                                                         : int((mixer >> 33) % quint64(operandCount))];
            }
            QString reads;
            QString stepReads;
            const auto reader = [&values](QString &log) {
                return [&values, &log](int position, double &out) {
                    log.append(QChar(u'a' + position));
                    const std::optional<BlueprintExpressionScalar> plain = BlueprintExpressionScalar::plain(
                        values[position]);
                    if (plain)
                        out = plain->toDouble();
                    return plain.has_value();
                };
            };
            const std::optional<double> number = compiled->evaluateNumber(reader(reads));
            const std::optional<double> stepped = compiled->evaluateNumberByStep(reader(stepReads));
            SCOPED_TRACE(BlueprintJson::encode(
                             QCborArray{values[0], values[1], values[2], values[3], values[4], values[5], values[6]})
                             .constData());
            EXPECT_EQ(reads, stepReads);
            ASSERT_EQ(number.has_value(), stepped.has_value());
            if (number)
                EXPECT_TRUE(BlueprintRuntimeValues::sameBits(*number, *stepped)) << *number << " " << *stepped;
        }
    }
}
