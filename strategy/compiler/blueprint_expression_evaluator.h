#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The outcome of one expression: the value (a float, a boolean, or whatever a
// variable held) and, on failure, the value 0 and the translated error text.
struct BlueprintExpressionResult {
    QCborValue value;
    std::optional<QString> error;
};

// A plain value of the formula language (a float, an integer or a boolean)
// held without a QCborValue. Its conversions are those of
// BlueprintExpressionEvaluator::toDouble and toBool over the value it stands for.
struct BlueprintExpressionScalar {
    enum class Kind : unsigned char { number, integer, boolean };
    Kind kind = Kind::number;
    double number = 0.0;
    qint64 integer = 0;
    bool flag = false;

    static BlueprintExpressionScalar fromNumber(double value) { return {Kind::number, value, 0, false}; }
    static BlueprintExpressionScalar fromInteger(qint64 value) { return {Kind::integer, 0.0, value, false}; }
    static BlueprintExpressionScalar fromBool(bool value) { return {Kind::boolean, 0.0, 0, value}; }
    // The value when it is a float, an integer or a boolean; none for anything else.
    static std::optional<BlueprintExpressionScalar> plain(const QCborValue &value);

    double toDouble() const
    {
        switch (kind) {
        case Kind::number:
            return number;
        case Kind::integer:
            return double(integer);
        case Kind::boolean:
            break;
        }
        return flag ? 1.0 : 0.0;
    }
    bool toBool() const
    {
        switch (kind) {
        case Kind::number:
            return number != 0.0; // NaN is not 0
        case Kind::integer:
            return integer != 0;
        case Kind::boolean:
            break;
        }
        return flag;
    }
    QCborValue toCbor() const;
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
    friend class BlueprintCompiledExpression;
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

// An expression compiled once with each of its names bound ahead: to a value
// the caller passes by position, to a constant, or to no variable at all (the
// evaluation then fails with that name's error where it reaches the name).
// It evaluates in the same order and with the same conversions as
// BlueprintExpressionEvaluator over variables that hold those values.
class BlueprintCompiledExpression {
public:
    struct Binding {
        // The position among the values evaluate() reads; -1 for a constant or an unknown name.
        int position = -1;
        QCborValue constant;
        bool known = true;

        static Binding at(int position) { return {position, {}, true}; }
        static Binding of(QCborValue constant) { return {-1, std::move(constant), true}; }
        static Binding unknown() { return {-1, {}, false}; }
    };
    // The binding of a name, none when it cannot be bound ahead.
    using Binder = std::function<std::optional<Binding>(const QString &identifier)>;

    // None when the text is blank or does not parse, or when a name cannot be bound.
    static std::optional<BlueprintCompiledExpression> compile(const QString &expression, const Binder &bind);

    // `values` holds a value at every bound position. Never throws.
    BlueprintExpressionResult evaluate(const QCborValue *values) const;
    // The same over plain values: `values[p]` stands for the value at bound
    // position p, and gives what evaluate() gives over those values.
    // Unless the position passes its value on, it may also stand for any
    // value whose resolveScalar is that plain value. Only where
    // takesPlainValues(). Never throws.
    BlueprintExpressionResult evaluate(const BlueprintExpressionScalar *values) const;
    // Whether the expression may give the value at the position as it
    // stands (a bare name, a branch of "?:"), not only converted by an operator.
    bool passesOn(int position) const
    {
        return position >= 0 && size_t(position) < m_passedOn.size() && m_passedOn[size_t(position)];
    }
    // What evaluate() over plain values gives, as a plain value; none when
    // that fails (the formula reaches a name bound to no variable). Only
    // where takesPlainValues(). Never throws.
    std::optional<BlueprintExpressionScalar> evaluateScalar(const BlueprintExpressionScalar *values) const;
    // The plain value at a bound position, read when the evaluation reaches it.
    class PlainReader {
    public:
        virtual ~PlainReader() = default;
        // False when the position holds no plain value.
        virtual bool read(int position, BlueprintExpressionScalar &out) const = 0;
    };
    // What evaluateScalar() over the reader's values gives, reading only what
    // the result depends on: not the right side of "and" after a false left
    // side, nor of "or" after a true one (the result is that boolean whatever
    // the side holds, in evaluate() too). None when a position it reads holds
    // no plain value, or where evaluateScalar() gives none.
    std::optional<BlueprintExpressionScalar> evaluateScalar(const PlainReader &reader) const;
    // What evaluateScalar() over a reader gives, as toDouble reads it: there
    // every value is a double, a boolean 1 or 0 and an integer its double, as
    // every operator converts its operands (and the result's truth, as toBool
    // reads it, is that number's != 0). `read(position, out)` writes the
    // position's value as toDouble reads it, false when it holds no plain
    // value; it is asked as evaluateScalar() asks its reader, only for what
    // the result depends on. None where evaluateScalar() gives none. Only
    // where takesPlainValues(). Never throws.
    template <class Read>
    std::optional<double> evaluateNumber(const Read &read) const;
    // The same worked out step by step for any formula (evaluateNumber takes
    // a shorter path for a chain of comparisons, which gives the same).
    template <class Read>
    std::optional<double> evaluateNumberByStep(const Read &read) const;
    // Whether evaluateNumber works the formula out as a chain of comparisons:
    // "and" over "or" over comparisons (or truths) of names, numbers and one
    // arithmetic operator between two of them, as most conditions are.
    bool isComparisonChain() const { return !m_chain.empty(); }
    // Whether evaluate() over plain values can be used (every constant binding is plain).
    bool takesPlainValues() const { return m_plainConstants; }
    // The bound position whose value is the whole expression (a formula that
    // is one name, such as "a"); -1 for any other.
    int lonePosition() const { return m_lonePosition; }
    // The bound positions below 64 that evaluateNumber may ask its reader
    // for more than once in one evaluation (a name the formula names twice);
    // every other position is asked once at most.
    quint64 numberRereads() const { return m_numberRereads; }

private:
    // The value of the program's name at `variable`: the caller's at its
    // bound position, else `constant`; throws for a name bound to no variable.
    template <class Value>
    const Value &boundValue(int variable, const Value *values, const Value &constant) const;

    // The program's steps over plain values with each name resolved: a
    // variable step reads its bound position, a name bound to a constant is
    // a constant step. Before the right side of "and" and "or" a step that
    // decides the operator on the left side alone goes on at `position`
    // (past the operator) when it does.
    struct PlainStep {
        int kind;
        int position;
        BlueprintExpressionScalar constant;
    };
    template <class Read>
    std::optional<BlueprintExpressionScalar> runPlainSteps(const Read &read) const;
    // How many operands a step of the program takes off the stack.
    static int operandsOf(int kind);
    // The steps with a deciding step before the right side of every "and" and "or".
    static std::vector<PlainStep> withDecidingSteps(const std::vector<PlainStep> &steps);
    std::vector<PlainStep> m_plainSteps;
    // The same steps over doubles (see evaluateNumber).
    struct NumberStep {
        enum class Op : unsigned char {
            constant,
            variable,
            conditional,
            logicalOr,
            logicalAnd,
            equal,
            notEqual,
            greaterEqual,
            lessEqual,
            greater,
            less,
            add,
            subtract,
            multiply,
            divide,
            remainder,
            logicalNot,
            negate,
            decidesAnd,
            decidesOr
        };
        // Where an operator of two takes an operand: off the stack, or (for
        // an operand that is one name or number, folded into the operator)
        // from its bound position or the step's constant; the left one
        // never from a constant.
        enum class From : unsigned char { stack, variable, constant };
        Op op;
        From left = From::stack;
        From right = From::stack;
        // The bound position of a variable (or a left operand); where a deciding step goes on.
        int position = -1;
        // The bound position of a right operand.
        int rightPosition = -1;
        double constant = 0.0;
        // A deciding step folded into the step before it: its "and" or "or"
        // and where it goes on.
        enum class Decides : unsigned char { none, asAnd, asOr };
        Decides decides = Decides::none;
        int decidesAt = -1;
    };
    // Folds each deciding step into the step whose value it decides on;
    // one that another deciding step goes on at stands alone.
    static std::vector<NumberStep> foldedDecisions(const std::vector<NumberStep> &steps);
    // Folds each operand that is one name or number into its operator of
    // two, keeping the order of reads and where the deciding steps go on.
    static std::vector<NumberStep> foldedOperands(const std::vector<NumberStep> &steps);
    // Sends each decision straight to where the deciding steps it would meet
    // next send it ("a and b and c" with a false "a" skips the whole chain in
    // one go): those steps read nothing and leave the decided value as it is.
    static std::vector<NumberStep> threadedDecisions(std::vector<NumberStep> steps);
    std::vector<NumberStep> m_numberSteps;
    quint64 m_numberRereads = 0;
    // A formula that is a chain of comparisons, as its links in the order the
    // steps read them: each "or" of the chain's "and" is a run of links, the
    // last of the run marked. A link's value is its comparison's 1 or 0 (a
    // truth: its operand); a true one goes on to the next run, a false one
    // to the next link of its run, or ends the chain with 0 after its run's
    // last. Past the last run the chain is 1.
    struct ChainOperand {
        // add, subtract, multiply or divide of the two; variable: the left one alone.
        NumberStep::Op op = NumberStep::Op::variable;
        // Bound positions, -1 for a constant.
        int left = -1;
        int right = -1;
        double leftConstant = 0.0;
        double rightConstant = 0.0;
    };
    struct ChainLink {
        // A comparison of the two operands; variable: the truth of the left one.
        NumberStep::Op op = NumberStep::Op::variable;
        bool endsRun = false;
        // Where a true value goes on (the next run's first link).
        int next = 0;
        ChainOperand left;
        ChainOperand right;
    };
    std::vector<ChainLink> m_chain;
    // The links of the plain steps (with no deciding steps yet), when they form such a chain.
    static std::vector<ChainLink> comparisonChain(const std::vector<PlainStep> &steps);
    template <class Read>
    static bool chainOperand(const ChainOperand &operand, const Read &read, double &out);
    template <class Read>
    std::optional<double> chainNumber(const Read &read) const;
    // An operator of two over doubles, as evaluateNumberByStep works it out.
    static double applyNumber(NumberStep::Op op, double left, double right);
    // The step over doubles of a plain step's kind.
    static NumberStep::Op numberOp(int kind);
    static double remainderOf(double left, double right);
    // The deepest the operand stack of m_plainSteps grows.
    size_t m_plainDepth = 0;
    // The first name bound to no variable in the order of the steps (where
    // the evaluation fails); -1 when none is.
    int m_unknownVariable = -1;

    std::shared_ptr<const BlueprintExpressionEvaluator::Program> m_program;
    // Per distinct name of the program, in the order of first appearance.
    std::vector<Binding> m_bindings;
    // Per binding, its constant as a plain value (when it is one).
    std::vector<BlueprintExpressionScalar> m_plainBindings;
    bool m_plainConstants = true;
    // Per bound position.
    std::vector<bool> m_passedOn;
    int m_lonePosition = -1;
};

Q_ALWAYS_INLINE double BlueprintCompiledExpression::applyNumber(NumberStep::Op op, double left, double right)
{
    using Op = NumberStep::Op;
    switch (op) {
    case Op::logicalOr:
        return left != 0.0 || right != 0.0 ? 1.0 : 0.0;
    case Op::logicalAnd:
        return left != 0.0 && right != 0.0 ? 1.0 : 0.0;
    case Op::equal:
        return std::fabs(left - right) < 0.0000001 ? 1.0 : 0.0;
    case Op::notEqual:
        return std::fabs(left - right) < 0.0000001 ? 0.0 : 1.0;
    case Op::greaterEqual:
        return left >= right ? 1.0 : 0.0;
    case Op::lessEqual:
        return left <= right ? 1.0 : 0.0;
    case Op::greater:
        return left > right ? 1.0 : 0.0;
    case Op::less:
        return left < right ? 1.0 : 0.0;
    case Op::add:
        return left + right;
    case Op::subtract:
        return left - right;
    case Op::multiply:
        return left * right;
    case Op::divide:
        return right == 0.0 ? 0.0 : left / right;
    case Op::remainder:
        return remainderOf(left, right);
    default:
        // Every operator of two is handled above; kept for the compiler.
        return 0.0;
    }
}

template <class Read>
std::optional<double> BlueprintCompiledExpression::evaluateNumber(const Read &read) const
{
    if (!m_chain.empty())
        return chainNumber(read);
    return evaluateNumberByStep(read);
}

template <class Read>
Q_ALWAYS_INLINE bool BlueprintCompiledExpression::chainOperand(const ChainOperand &operand, const Read &read,
                                                               double &out)
{
    double left = operand.leftConstant;
    if (operand.left >= 0 && !read(operand.left, left))
        return false;
    if (operand.op == NumberStep::Op::variable) {
        out = left;
        return true;
    }
    double right = operand.rightConstant;
    if (operand.right >= 0 && !read(operand.right, right))
        return false;
    out = applyNumber(operand.op, left, right);
    return true;
}

template <class Read>
std::optional<double> BlueprintCompiledExpression::chainNumber(const Read &read) const
{
    using Op = NumberStep::Op;
    const ChainLink *const links = m_chain.data();
    const size_t count = m_chain.size();
    for (size_t i = 0; i < count;) {
        const ChainLink &link = links[i];
        double left = 0.0;
        if (!chainOperand(link.left, read, left))
            return std::nullopt;
        double value = left;
        if (link.op != Op::variable) {
            double right = 0.0;
            if (!chainOperand(link.right, read, right))
                return std::nullopt;
            value = applyNumber(link.op, left, right);
        }
        // NaN is true, as != 0 reads it.
        if (value != 0.0)
            i = size_t(link.next);
        else if (link.endsRun)
            return 0.0;
        else
            ++i;
    }
    return 1.0;
}

template <class Read>
std::optional<double> BlueprintCompiledExpression::evaluateNumberByStep(const Read &read) const
{
    // Every operand is evaluated, so the evaluation fails whenever the steps hold an unknown name.
    if (m_unknownVariable >= 0)
        return std::nullopt;
    using Op = NumberStep::Op;
    constexpr size_t inlineDepth = 16;
    double inlineStack[inlineDepth];
    std::unique_ptr<double[]> heapStack;
    double *stack = inlineStack;
    if (m_plainDepth > inlineDepth) {
        heapStack = std::make_unique<double[]>(m_plainDepth);
        stack = heapStack.get();
    }
    // One past the top operand.
    double *top = stack;
    const NumberStep *const steps = m_numberSteps.data();
    const size_t count = m_numberSteps.size();
    for (size_t i = 0; i < count; ++i) {
        const NumberStep &step = steps[i];
        switch (step.op) {
        case Op::constant:
            *top++ = step.constant;
            break;
        case Op::variable:
            if (!read(step.position, *top++))
                return std::nullopt;
            break;
        case Op::conditional:
            top -= 2;
            top[-1] = top[-1] != 0.0 ? top[0] : top[1];
            break;
        case Op::logicalNot:
            top[-1] = top[-1] != 0.0 ? 0.0 : 1.0;
            break;
        case Op::negate:
            top[-1] = -top[-1];
            break;
        case Op::decidesAnd:
            // A false left side is the operator's result (NaN is true).
            if (!(top[-1] != 0.0)) {
                top[-1] = 0.0;
                i = size_t(step.position) - 1;
            }
            continue;
        case Op::decidesOr:
            if (top[-1] != 0.0) {
                top[-1] = 1.0;
                i = size_t(step.position) - 1;
            }
            continue;
        default: {
            // The left operand is read before the right one, as the steps stood unfolded.
            double left = 0.0;
            double right = 0.0;
            double *result = nullptr;
            if (step.left == NumberStep::From::variable) {
                if (!read(step.position, left))
                    return std::nullopt;
                result = top++;
            }
            switch (step.right) {
            case NumberStep::From::stack:
                right = *--top;
                break;
            case NumberStep::From::variable:
                if (!read(step.rightPosition, right))
                    return std::nullopt;
                break;
            case NumberStep::From::constant:
                right = step.constant;
                break;
            }
            if (!result) {
                result = top - 1;
                left = *result;
            }
            *result = applyNumber(step.op, left, right);
        }
        }
        // A false value decides the "and" after it, a true one the "or".
        if (step.decides != NumberStep::Decides::none) {
            const bool asOr = step.decides == NumberStep::Decides::asOr;
            if ((top[-1] != 0.0) == asOr) {
                top[-1] = asOr ? 1.0 : 0.0;
                i = size_t(step.decidesAt) - 1;
            }
        }
    }
    return stack[0];
}
