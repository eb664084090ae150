#include "strategy/compiler/blueprint_expression_evaluator.h"

#include "core/i18n/translation.h"
#include "strategy/model/blueprint_json.h"

#include <QCborArray>
#include <QHash>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

// A failure that ends the evaluation; the message is already translated.
struct ExpressionError {
    QString message;
};

[[noreturn]] void fail(const char *key, const TranslationParams &params = {})
{
    throw ExpressionError{i18n(QLatin1String(key), params)};
}

// Translated when the evaluation fails, so it follows the language.
QString unknownVariableMessage(const QString &name)
{
    return i18n(QStringLiteral("blueprint_runtime_expression_unknown_variable"), {{QStringLiteral("key"), name}});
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

BlueprintExpressionEvaluator::BlueprintExpressionEvaluator(QString expression, QCborMap inputs, AliasPairs aliases)
    : m_expression(std::move(expression)), m_variables(std::move(inputs)), m_aliases(std::move(aliases))
{
}

QCborMap BlueprintExpressionEvaluator::mergeAliases(const QCborMap &inputs, const AliasPairs &aliases)
{
    QCborMap variables = inputs;
    for (const auto &[key, alias] : aliases) {
        const auto value = inputs.constFind(key);
        if (value != inputs.constEnd())
            variables.insert(alias, value.value());
    }
    return variables;
}

// The variables of one evaluation: a plain map, or inputs with aliases whose
// merged map is made only when a name is not found as written.
class BlueprintExpressionEvaluator::Variables {
public:
    Variables(const QCborMap &variables, const AliasPairs *aliases) : m_map(variables), m_aliases(aliases) {}

    QCborValue lookup(const QString &identifier, const QString &lowered) const
    {
        if (lowered == u"true")
            return true;
        if (lowered == u"false")
            return false;
        if (m_aliases) {
            for (auto pair = m_aliases->crbegin(); pair != m_aliases->crend(); ++pair) {
                if (pair->second != identifier)
                    continue;
                const auto value = m_map.constFind(pair->first);
                if (value != m_map.constEnd())
                    return value.value();
            }
        }
        const auto exact = m_map.constFind(identifier);
        if (exact != m_map.constEnd())
            return exact.value();
        return lookupVariable(merged(), identifier);
    }

private:
    const QCborMap &merged() const
    {
        if (!m_aliases)
            return m_map;
        if (!m_merged)
            m_merged = mergeAliases(m_map, *m_aliases);
        return *m_merged;
    }

    const QCborMap &m_map;
    const AliasPairs *m_aliases;
    mutable std::optional<QCborMap> m_merged;
};

// The parsed tree of an expression. Evaluation visits it exactly as the
// parsing path computes: left operand before right, every operand and both
// branches of "?:" evaluated, the same conversions.
class BlueprintExpressionEvaluator::Program {
public:
    enum class Kind {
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
        negate
    };

    // Null when the text does not tokenize or parse (or nests too deep).
    static std::shared_ptr<const Program> compile(const QString &expression)
    {
        BlueprintExpressionEvaluator parser(expression, {});
        auto program = std::make_shared<Program>();
        try {
            parser.tokenize();
            Builder builder{parser, *program};
            program->m_root = builder.conditional();
            parser.expect(QStringLiteral("eof"));
        } catch (const ExpressionError &) {
            return nullptr;
        }
        program->m_passedOn.assign(size_t(program->m_identifiers.size()), false);
        program->markPassedOn(program->m_root, true);
        program->appendSteps(program->m_root);
        return program;
    }

    QCborValue run(const Variables &variables) const
    {
        return evaluate(m_root, [&variables](const Node &node) {
            return variables.lookup(node.identifier, node.loweredIdentifier);
        });
    }

    // The value of every variable node given by `lookup(variableIndex)`.
    template <class Lookup>
    QCborValue runBound(const Lookup &lookup) const
    {
        return evaluate(m_root, [&lookup](const Node &node) { return lookup(node.variable); });
    }

    // The distinct names of the variable nodes, in the order of first appearance.
    const QStringList &identifiers() const { return m_identifiers; }
    // Per name, whether the program may give its value as it stands.
    const std::vector<bool> &passedOn() const { return m_passedOn; }
    // Whether the whole program is its one name.
    bool isLoneName() const { return m_steps.size() == 1 && m_steps.front().kind == Kind::variable; }

    struct Step {
        Kind kind;
        // The name's index in m_identifiers, for a variable.
        int variable;
        // The value, for a constant.
        BlueprintExpressionScalar constant;
    };
    // The tree in the order evaluate() visits it: each operand before its
    // operator, the condition and both branches before "?:".
    const std::vector<Step> &steps() const { return m_steps; }

    // An operator of two plain values, converted as evaluate() converts
    // them, written into `out` (which may be `left`).
    static void applyPlain(Kind kind, const BlueprintExpressionScalar &left, const BlueprintExpressionScalar &right,
                           BlueprintExpressionScalar &out)
    {
        using Scalar = BlueprintExpressionScalar;
        // Plain values are numeric sides of an equality.
        const auto equal = [&left, &right] { return std::fabs(left.toDouble() - right.toDouble()) < 0.0000001; };
        switch (kind) {
        case Kind::logicalOr:
            out = Scalar::fromBool(left.toBool() || right.toBool());
            return;
        case Kind::logicalAnd:
            out = Scalar::fromBool(left.toBool() && right.toBool());
            return;
        case Kind::equal:
            out = Scalar::fromBool(equal());
            return;
        case Kind::notEqual:
            out = Scalar::fromBool(!equal());
            return;
        case Kind::greaterEqual:
            out = Scalar::fromBool(left.toDouble() >= right.toDouble());
            return;
        case Kind::lessEqual:
            out = Scalar::fromBool(left.toDouble() <= right.toDouble());
            return;
        case Kind::greater:
            out = Scalar::fromBool(left.toDouble() > right.toDouble());
            return;
        case Kind::less:
            out = Scalar::fromBool(left.toDouble() < right.toDouble());
            return;
        case Kind::add:
            out = Scalar::fromNumber(left.toDouble() + right.toDouble());
            return;
        case Kind::subtract:
            out = Scalar::fromNumber(left.toDouble() - right.toDouble());
            return;
        case Kind::multiply:
            out = Scalar::fromNumber(left.toDouble() * right.toDouble());
            return;
        case Kind::divide: {
            const double divisor = right.toDouble();
            out = Scalar::fromNumber(divisor == 0.0 ? 0.0 : left.toDouble() / divisor);
            return;
        }
        case Kind::remainder:
            out = Scalar::fromNumber(euclideanRemainder(left.toDouble(), right.toDouble()));
            return;
        default:
            // Every operator of two is handled above; kept for the compiler.
            out = Scalar::fromNumber(0.0);
        }
    }

private:
    struct Node {
        Kind kind;
        int first = -1, second = -1, third = -1;
        QCborValue constant;
        BlueprintExpressionScalar plainConstant;
        QString identifier;
        QString loweredIdentifier;
        // The name's index in m_identifiers.
        int variable = -1;
    };

    // Mirrors the parsing path's grammar, recording instead of computing.
    struct Builder {
        BlueprintExpressionEvaluator &parser;
        Program &program;

        int add(Kind kind, int first = -1, int second = -1, int third = -1)
        {
            program.m_nodes.append({kind, first, second, third, {}, {}, {}, {}, -1});
            return int(program.m_nodes.size() - 1);
        }
        void enter()
        {
            if (++parser.m_depth > maxNestingDepth)
                throw ExpressionError{};
        }
        int conditional()
        {
            enter();
            int result = logicalOr();
            if (parser.matchOperator("?")) {
                const int whenTrue = conditional();
                parser.expect(QStringLiteral(":"));
                const int whenFalse = conditional();
                result = add(Kind::conditional, result, whenTrue, whenFalse);
            }
            --parser.m_depth;
            return result;
        }
        int logicalOr()
        {
            int left = logicalAnd();
            while (parser.matchOperator("||"))
                left = add(Kind::logicalOr, left, logicalAnd());
            return left;
        }
        int logicalAnd()
        {
            int left = equality();
            while (parser.matchOperator("&&"))
                left = add(Kind::logicalAnd, left, equality());
            return left;
        }
        int equality()
        {
            int left = comparison();
            for (;;) {
                if (parser.matchOperator("=="))
                    left = add(Kind::equal, left, comparison());
                else if (parser.matchOperator("!="))
                    left = add(Kind::notEqual, left, comparison());
                else
                    return left;
            }
        }
        int comparison()
        {
            int left = additive();
            for (;;) {
                if (parser.matchOperator(">="))
                    left = add(Kind::greaterEqual, left, additive());
                else if (parser.matchOperator("<="))
                    left = add(Kind::lessEqual, left, additive());
                else if (parser.matchOperator(">"))
                    left = add(Kind::greater, left, additive());
                else if (parser.matchOperator("<"))
                    left = add(Kind::less, left, additive());
                else
                    return left;
            }
        }
        int additive()
        {
            int left = multiplicative();
            for (;;) {
                if (parser.matchOperator("+"))
                    left = add(Kind::add, left, multiplicative());
                else if (parser.matchOperator("-"))
                    left = add(Kind::subtract, left, multiplicative());
                else
                    return left;
            }
        }
        int multiplicative()
        {
            int left = unary();
            for (;;) {
                if (parser.matchOperator("*"))
                    left = add(Kind::multiply, left, unary());
                else if (parser.matchOperator("/"))
                    left = add(Kind::divide, left, unary());
                else if (parser.matchOperator("%"))
                    left = add(Kind::remainder, left, unary());
                else
                    return left;
            }
        }
        int unary()
        {
            enter();
            int result;
            if (parser.matchOperator("!"))
                result = add(Kind::logicalNot, unary());
            else if (parser.matchOperator("-"))
                result = add(Kind::negate, unary());
            else
                result = primary();
            --parser.m_depth;
            return result;
        }
        int primary()
        {
            const Token token = parser.current();
            if (token.kind == u"number") {
                ++parser.m_cursor;
                bool ok = false;
                const double number = token.text.toDouble(&ok);
                const int node = add(Kind::constant);
                program.m_nodes[node].constant = ok ? number : 0.0;
                program.m_nodes[node].plainConstant = BlueprintExpressionScalar::fromNumber(ok ? number : 0.0);
                return node;
            }
            if (token.kind == u"identifier") {
                ++parser.m_cursor;
                const QString lowered = token.text.toLower();
                if (lowered == u"true" || lowered == u"false") {
                    const int node = add(Kind::constant);
                    program.m_nodes[node].constant = lowered == u"true";
                    program.m_nodes[node].plainConstant = BlueprintExpressionScalar::fromBool(lowered == u"true");
                    return node;
                }
                const int node = add(Kind::variable);
                program.m_nodes[node].identifier = token.text;
                program.m_nodes[node].loweredIdentifier = token.text.toLower();
                qsizetype variable = program.m_identifiers.indexOf(token.text);
                if (variable < 0) {
                    variable = program.m_identifiers.size();
                    program.m_identifiers.append(token.text);
                }
                program.m_nodes[node].variable = int(variable);
                return node;
            }
            if (token.kind == u"op" && token.text == u"(") {
                ++parser.m_cursor;
                const int value = conditional();
                parser.expect(QStringLiteral(")"));
                return value;
            }
            throw ExpressionError{};
        }
    };

    template <class Lookup>
    QCborValue evaluate(int index, const Lookup &variables) const
    {
        const Node &node = m_nodes.at(index);
        switch (node.kind) {
        case Kind::constant:
            return node.constant;
        case Kind::variable:
            return variables(node);
        case Kind::conditional: {
            const QCborValue condition = evaluate(node.first, variables);
            const QCborValue whenTrue = evaluate(node.second, variables);
            const QCborValue whenFalse = evaluate(node.third, variables);
            return toBool(condition) ? whenTrue : whenFalse;
        }
        case Kind::logicalNot:
            return !toBool(evaluate(node.first, variables));
        case Kind::negate:
            return -toDouble(evaluate(node.first, variables));
        default:
            break;
        }
        const QCborValue left = evaluate(node.first, variables);
        const QCborValue right = evaluate(node.second, variables);
        switch (node.kind) {
        case Kind::logicalOr:
            return toBool(left) || toBool(right);
        case Kind::logicalAnd:
            return toBool(left) && toBool(right);
        case Kind::equal:
            return equals(left, right);
        case Kind::notEqual:
            return !equals(left, right);
        case Kind::greaterEqual:
            return toDouble(left) >= toDouble(right);
        case Kind::lessEqual:
            return toDouble(left) <= toDouble(right);
        case Kind::greater:
            return toDouble(left) > toDouble(right);
        case Kind::less:
            return toDouble(left) < toDouble(right);
        case Kind::add:
            return toDouble(left) + toDouble(right);
        case Kind::subtract:
            return toDouble(left) - toDouble(right);
        case Kind::multiply:
            return toDouble(left) * toDouble(right);
        case Kind::divide: {
            const double divisor = toDouble(right);
            return divisor == 0.0 ? 0.0 : toDouble(left) / divisor;
        }
        case Kind::remainder:
            return euclideanRemainder(toDouble(left), toDouble(right));
        default:
            return QCborValue();
        }
    }

    // Marks the names whose value reaches the result as it stands: the root
    // and the branches of "?:" pass on, every operator converts.
    void markPassedOn(int index, bool passes)
    {
        const Node &node = m_nodes.at(index);
        if (node.kind == Kind::variable) {
            if (passes)
                m_passedOn[size_t(node.variable)] = true;
            return;
        }
        if (node.kind == Kind::conditional) {
            markPassedOn(node.first, false);
            markPassedOn(node.second, passes);
            markPassedOn(node.third, passes);
            return;
        }
        for (const int child : {node.first, node.second, node.third}) {
            if (child >= 0)
                markPassedOn(child, false);
        }
    }

    // The tree in the order evaluate() visits it: each operand before its
    // operator, the condition and both branches before "?:".
    void appendSteps(int index)
    {
        const Node &node = m_nodes.at(index);
        for (const int child : {node.first, node.second, node.third}) {
            if (child >= 0)
                appendSteps(child);
        }
        m_steps.push_back({node.kind, node.variable, node.plainConstant});
    }

    std::vector<Step> m_steps;
    QList<Node> m_nodes;
    QStringList m_identifiers;
    std::vector<bool> m_passedOn;
    int m_root = -1;
};

std::shared_ptr<const BlueprintExpressionEvaluator::Program> BlueprintExpressionEvaluator::compiledProgram(
    const QString &expression)
{
    // Per thread, so an evaluation takes no lock; bounded, since every edited
    // text is a new key. A text this thread has not seen is looked for among
    // those of every thread before it is compiled: each backtest runs on a
    // worker thread of its own, and its plan's texts were compiled by the
    // last run's. A program never changes once compiled, so threads share it.
    constexpr qsizetype maxPrograms = 512;
    thread_local QHash<QString, std::shared_ptr<const Program>> programs;
    const auto found = programs.constFind(expression);
    if (found != programs.cend())
        return *found;
    if (programs.size() >= maxPrograms)
        programs.clear();
    static std::mutex sharedMutex;
    static QHash<QString, std::shared_ptr<const Program>> shared;
    std::optional<std::shared_ptr<const Program>> program;
    {
        const std::lock_guard lock(sharedMutex);
        const auto known = shared.constFind(expression);
        if (known != shared.cend())
            program = *known;
    }
    if (!program) {
        // Null, kept as such, when the text does not compile.
        program = Program::compile(expression);
        const std::lock_guard lock(sharedMutex);
        if (shared.size() >= maxPrograms)
            shared.clear();
        shared.insert(expression, *program);
    }
    programs.insert(expression, *program);
    return *program;
}

namespace {

// The steps that decide "and" and "or" on their left side, past the kinds of the program.
constexpr int decidesAnd = 1000;
constexpr int decidesOr = 1001;

} // namespace

int BlueprintCompiledExpression::operandsOf(int kind)
{
    using Kind = BlueprintExpressionEvaluator::Program::Kind;
    static_assert(decidesAnd > int(Kind::negate) && decidesOr > int(Kind::negate));
    switch (Kind(kind)) {
    case Kind::constant:
    case Kind::variable:
        return 0;
    case Kind::logicalNot:
    case Kind::negate:
        return 1;
    case Kind::conditional:
        return 3;
    default:
        return 2;
    }
}

std::vector<BlueprintCompiledExpression::ChainLink> BlueprintCompiledExpression::comparisonChain(
    const std::vector<PlainStep> &steps)
{
    using Kind = BlueprintExpressionEvaluator::Program::Kind;
    // The steps as their tree: each operator of two with the nodes of its operands.
    struct Node {
        const PlainStep *step;
        int left = -1;
        int right = -1;
    };
    std::vector<Node> nodes;
    nodes.reserve(steps.size());
    std::vector<int> operands;
    for (const PlainStep &step : steps) {
        Node node{&step};
        switch (operandsOf(step.kind)) {
        case 0:
            break;
        case 2:
            if (operands.size() < 2)
                return {};
            node.right = operands.back();
            operands.pop_back();
            node.left = operands.back();
            operands.pop_back();
            break;
        default:
            // "not", "-" and "?:" take the steps.
            return {};
        }
        operands.push_back(int(nodes.size()));
        nodes.push_back(node);
    }
    if (operands.size() != 1)
        return {};
    const auto kindOf = [&nodes](int node) { return Kind(nodes[size_t(node)].step->kind); };
    const auto isName = [&kindOf](int node) {
        return kindOf(node) == Kind::variable || kindOf(node) == Kind::constant;
    };
    const auto name = [&nodes](int node, int &position, double &constant) {
        const PlainStep &step = *nodes[size_t(node)].step;
        position = Kind(step.kind) == Kind::variable ? step.position : -1;
        constant = step.constant.toDouble();
    };
    const auto operandOf = [&](int node, ChainOperand &out) {
        if (isName(node)) {
            name(node, out.left, out.leftConstant);
            return true;
        }
        switch (kindOf(node)) {
        case Kind::add:
        case Kind::subtract:
        case Kind::multiply:
        case Kind::divide:
            break;
        default:
            return false;
        }
        const Node &op = nodes[size_t(node)];
        if (!isName(op.left) || !isName(op.right))
            return false;
        out.op = numberOp(int(kindOf(node)));
        name(op.left, out.left, out.leftConstant);
        name(op.right, out.right, out.rightConstant);
        return true;
    };
    const auto linkOf = [&](int node, ChainLink &out) {
        switch (kindOf(node)) {
        case Kind::equal:
        case Kind::notEqual:
        case Kind::greaterEqual:
        case Kind::lessEqual:
        case Kind::greater:
        case Kind::less:
            out.op = numberOp(int(kindOf(node)));
            return operandOf(nodes[size_t(node)].left, out.left) && operandOf(nodes[size_t(node)].right, out.right);
        default:
            return operandOf(node, out.left);
        }
    };
    // The operands of a chain of one operator, in order: "a and (b and c)"
    // reads and decides as "a and b and c" does.
    const auto chainOf = [&](int root, Kind kind) {
        std::vector<int> items;
        std::vector<int> pending{root};
        while (!pending.empty()) {
            const int node = pending.back();
            pending.pop_back();
            if (kindOf(node) == kind) {
                pending.push_back(nodes[size_t(node)].right);
                pending.push_back(nodes[size_t(node)].left);
            } else {
                items.push_back(node);
            }
        }
        return items;
    };
    std::vector<ChainLink> chain;
    for (const int run : chainOf(operands.front(), Kind::logicalAnd)) {
        for (const int node : chainOf(run, Kind::logicalOr)) {
            ChainLink link;
            if (!linkOf(node, link))
                return {};
            chain.push_back(link);
        }
        chain.back().endsRun = true;
        for (size_t at = chain.size(); at > 0 && (at == chain.size() || !chain[at - 1].endsRun); --at)
            chain[at - 1].next = int(chain.size());
    }
    // A lone truth is the value itself, not its 1 or 0.
    if (chain.size() == 1 && chain.front().op == NumberStep::Op::variable)
        return {};
    return chain;
}

std::vector<BlueprintCompiledExpression::PlainStep> BlueprintCompiledExpression::withDecidingSteps(
    const std::vector<PlainStep> &steps)
{
    using Kind = BlueprintExpressionEvaluator::Program::Kind;
    const size_t count = steps.size();
    // Per step, the "and" or "or" whose right side starts there (a right side starts at one step only).
    std::vector<int> decidedAt(count, -1);
    for (size_t op = 0; op < count; ++op) {
        if (steps[op].kind != int(Kind::logicalAnd) && steps[op].kind != int(Kind::logicalOr))
            continue;
        // Back from the operator to the first step of its right side.
        size_t start = op;
        for (int needed = 1; needed > 0;) {
            --start;
            needed += operandsOf(steps[start].kind) - 1;
        }
        decidedAt[start] = int(op);
    }
    std::vector<PlainStep> result;
    std::vector<size_t> placed(count);
    for (size_t i = 0; i < count; ++i) {
        if (const int op = decidedAt[i]; op >= 0) {
            const int kind = steps[size_t(op)].kind == int(Kind::logicalAnd) ? decidesAnd : decidesOr;
            // For now the operator's own index; its place in the result once known.
            result.push_back({kind, op, {}});
        }
        placed[i] = result.size();
        result.push_back(steps[i]);
    }
    for (PlainStep &step : result) {
        if (step.kind == decidesAnd || step.kind == decidesOr)
            step.position = int(placed[size_t(step.position)]) + 1;
    }
    return result;
}

std::vector<BlueprintCompiledExpression::NumberStep> BlueprintCompiledExpression::foldedOperands(
    const std::vector<NumberStep> &steps)
{
    using Op = NumberStep::Op;
    using From = NumberStep::From;
    const auto isOperand = [](const NumberStep &step) { return step.op == Op::variable || step.op == Op::constant; };
    const auto takesTwo = [](Op op) { return op >= Op::logicalOr && op <= Op::remainder; };
    std::vector<NumberStep> folded;
    folded.reserve(steps.size());
    // Per step, the place of the folded step that starts with it. A
    // deciding step goes on past an operator, where a new operand starts:
    // never at a name or number folded in after another one.
    std::vector<size_t> placed(steps.size() + 1);
    for (size_t i = 0; i < steps.size(); ++i) {
        const NumberStep &step = steps[i];
        placed[i] = folded.size();
        if (!takesTwo(step.op) || folded.empty() || !isOperand(folded.back())) {
            folded.push_back(step);
            continue;
        }
        // The operand just before the operator is its whole right side.
        NumberStep op = step;
        const NumberStep right = folded.back();
        folded.pop_back();
        op.right = right.op == Op::variable ? From::variable : From::constant;
        op.rightPosition = right.position;
        op.constant = right.constant;
        op.position = -1;
        placed[i] = folded.size();
        // A name just before it is its whole left side.
        if (!folded.empty() && folded.back().op == Op::variable) {
            op.left = From::variable;
            op.position = folded.back().position;
            folded.pop_back();
            placed[i] = folded.size();
        }
        // The folded operands start the folded step.
        for (size_t j = i; j > 0 && placed[j - 1] > folded.size(); --j)
            placed[j - 1] = folded.size();
        folded.push_back(op);
    }
    placed[steps.size()] = folded.size();
    for (NumberStep &step : folded) {
        if (step.op == Op::decidesAnd || step.op == Op::decidesOr)
            step.position = int(placed[size_t(step.position)]);
    }
    return folded;
}

std::vector<BlueprintCompiledExpression::NumberStep> BlueprintCompiledExpression::foldedDecisions(
    const std::vector<NumberStep> &steps)
{
    using Op = NumberStep::Op;
    using Decides = NumberStep::Decides;
    std::vector<bool> goneOnAt(steps.size() + 1, false);
    for (const NumberStep &step : steps) {
        if (step.op == Op::decidesAnd || step.op == Op::decidesOr)
            goneOnAt[size_t(step.position)] = true;
    }
    std::vector<NumberStep> folded;
    folded.reserve(steps.size());
    // Per step, the place of the folded step that starts with it (a folded
    // deciding step: the step after it).
    std::vector<size_t> placed(steps.size() + 1);
    for (size_t i = 0; i < steps.size(); ++i) {
        const NumberStep &step = steps[i];
        placed[i] = folded.size();
        const bool deciding = step.op == Op::decidesAnd || step.op == Op::decidesOr;
        // It decides on the value of the step just before it, the root of the operator's left side.
        if (deciding && !goneOnAt[i] && !folded.empty() && folded.back().decides == Decides::none
            && folded.back().op != Op::decidesAnd && folded.back().op != Op::decidesOr) {
            folded.back().decides = step.op == Op::decidesAnd ? Decides::asAnd : Decides::asOr;
            folded.back().decidesAt = step.position;
            continue;
        }
        folded.push_back(step);
    }
    placed[steps.size()] = folded.size();
    for (NumberStep &step : folded) {
        if (step.op == Op::decidesAnd || step.op == Op::decidesOr)
            step.position = int(placed[size_t(step.position)]);
        if (step.decides != Decides::none)
            step.decidesAt = int(placed[size_t(step.decidesAt)]);
    }
    return folded;
}

std::vector<BlueprintCompiledExpression::NumberStep> BlueprintCompiledExpression::threadedDecisions(
    std::vector<NumberStep> steps)
{
    using Op = NumberStep::Op;
    using Decides = NumberStep::Decides;
    // Where a decision that left `value` (1 for "or", 0 for "and") on the
    // stack ends up going on from `at`: a standing deciding step there
    // decides again on that value when it is of the same operator (and goes
    // on at its own place), else lets it pass to the step after it.
    const auto goesOnFrom = [&steps](int at, bool asOr) {
        while (size_t(at) < steps.size()) {
            const NumberStep &next = steps[size_t(at)];
            if (next.op != Op::decidesAnd && next.op != Op::decidesOr)
                break;
            const int onward = (next.op == Op::decidesOr) == asOr ? next.position : at + 1;
            // Every step goes on forward; anything else is left as it is.
            if (onward <= at)
                break;
            at = onward;
        }
        return at;
    };
    for (NumberStep &step : steps) {
        if (step.op == Op::decidesAnd || step.op == Op::decidesOr)
            step.position = goesOnFrom(step.position, step.op == Op::decidesOr);
        if (step.decides != Decides::none)
            step.decidesAt = goesOnFrom(step.decidesAt, step.decides == Decides::asOr);
    }
    return steps;
}

BlueprintCompiledExpression::NumberStep::Op BlueprintCompiledExpression::numberOp(int kind)
{
    using Kind = BlueprintExpressionEvaluator::Program::Kind;
    using Op = NumberStep::Op;
    if (kind == decidesAnd)
        return Op::decidesAnd;
    if (kind == decidesOr)
        return Op::decidesOr;
    switch (Kind(kind)) {
    case Kind::constant:
        return Op::constant;
    case Kind::variable:
        return Op::variable;
    case Kind::conditional:
        return Op::conditional;
    case Kind::logicalOr:
        return Op::logicalOr;
    case Kind::logicalAnd:
        return Op::logicalAnd;
    case Kind::equal:
        return Op::equal;
    case Kind::notEqual:
        return Op::notEqual;
    case Kind::greaterEqual:
        return Op::greaterEqual;
    case Kind::lessEqual:
        return Op::lessEqual;
    case Kind::greater:
        return Op::greater;
    case Kind::less:
        return Op::less;
    case Kind::add:
        return Op::add;
    case Kind::subtract:
        return Op::subtract;
    case Kind::multiply:
        return Op::multiply;
    case Kind::divide:
        return Op::divide;
    case Kind::remainder:
        return Op::remainder;
    case Kind::logicalNot:
        return Op::logicalNot;
    case Kind::negate:
        break;
    }
    return Op::negate;
}

std::optional<BlueprintCompiledExpression> BlueprintCompiledExpression::compile(const QString &expression,
                                                                                const Binder &bind)
{
    if (expression.trimmed().isEmpty())
        return std::nullopt;
    BlueprintCompiledExpression compiled;
    compiled.m_program = BlueprintExpressionEvaluator::compiledProgram(expression);
    if (!compiled.m_program)
        return std::nullopt;
    const QStringList &identifiers = compiled.m_program->identifiers();
    for (qsizetype i = 0; i < identifiers.size(); ++i) {
        std::optional<Binding> binding = bind(identifiers.at(i));
        if (!binding)
            return std::nullopt;
        BlueprintExpressionScalar plainConstant;
        if (binding->position >= 0) {
            if (compiled.m_passedOn.size() <= size_t(binding->position))
                compiled.m_passedOn.resize(size_t(binding->position) + 1, false);
            if (compiled.m_program->passedOn()[size_t(i)])
                compiled.m_passedOn[size_t(binding->position)] = true;
        } else if (binding->known) {
            const std::optional<BlueprintExpressionScalar> plain = BlueprintExpressionScalar::plain(binding->constant);
            compiled.m_plainConstants = compiled.m_plainConstants && plain.has_value();
            plainConstant = plain.value_or(plainConstant);
        }
        compiled.m_plainBindings.push_back(plainConstant);
        compiled.m_bindings.push_back(std::move(*binding));
    }
    if (compiled.m_program->isLoneName())
        compiled.m_lonePosition = compiled.m_bindings.front().position;
    using Kind = BlueprintExpressionEvaluator::Program::Kind;
    size_t depth = 0;
    for (const auto &step : compiled.m_program->steps()) {
        PlainStep plain{int(step.kind), -1, step.constant};
        if (step.kind == Kind::variable) {
            const Binding &binding = compiled.m_bindings[size_t(step.variable)];
            if (binding.position >= 0) {
                plain.position = binding.position;
            } else {
                if (!binding.known && compiled.m_unknownVariable < 0)
                    compiled.m_unknownVariable = step.variable;
                plain.kind = int(Kind::constant);
                plain.constant = compiled.m_plainBindings[size_t(step.variable)];
            }
        }
        switch (step.kind) {
        case Kind::constant:
        case Kind::variable:
            compiled.m_plainDepth = std::max(compiled.m_plainDepth, ++depth);
            break;
        case Kind::conditional:
            depth -= 2;
            break;
        case Kind::logicalNot:
        case Kind::negate:
            break;
        default:
            --depth;
        }
        compiled.m_plainSteps.push_back(plain);
    }
    if (compiled.m_unknownVariable < 0 && compiled.m_plainConstants)
        compiled.m_chain = comparisonChain(compiled.m_plainSteps);
    compiled.m_plainSteps = withDecidingSteps(compiled.m_plainSteps);
    std::vector<NumberStep> numberSteps;
    numberSteps.reserve(compiled.m_plainSteps.size());
    for (const PlainStep &step : compiled.m_plainSteps) {
        NumberStep number;
        number.op = numberOp(step.kind);
        number.position = step.position;
        number.constant = step.constant.toDouble();
        numberSteps.push_back(number);
    }
    compiled.m_numberSteps = threadedDecisions(foldedDecisions(foldedOperands(numberSteps)));
    // Positions past the mask's bits are read every time anyway.
    std::vector<int> reads;
    const auto countRead = [&](int position) {
        if (position < 0)
            return;
        if (size_t(position) >= reads.size())
            reads.resize(size_t(position) + 1, 0);
        if (++reads[size_t(position)] > 1 && position < 64)
            compiled.m_numberRereads |= quint64(1) << position;
    };
    using Op = NumberStep::Op;
    using From = NumberStep::From;
    for (const NumberStep &step : compiled.m_numberSteps) {
        if (step.op == Op::variable) {
            countRead(step.position);
            continue;
        }
        if (step.left == From::variable)
            countRead(step.position);
        if (step.right == From::variable)
            countRead(step.rightPosition);
    }
    return compiled;
}

double BlueprintCompiledExpression::remainderOf(double left, double right)
{
    return euclideanRemainder(left, right);
}

template <class Value>
const Value &BlueprintCompiledExpression::boundValue(int variable, const Value *values, const Value &constant) const
{
    const Binding &binding = m_bindings[size_t(variable)];
    if (binding.position >= 0)
        return values[binding.position];
    if (!binding.known)
        throw ExpressionError{unknownVariableMessage(m_program->identifiers().at(variable))};
    return constant;
}

BlueprintExpressionResult BlueprintCompiledExpression::evaluate(const BlueprintExpressionScalar *values) const
{
    if (const std::optional<BlueprintExpressionScalar> result = evaluateScalar(values))
        return {result->toCbor(), std::nullopt};
    return {0.0, unknownVariableMessage(m_program->identifiers().at(m_unknownVariable))};
}

template <class Read>
std::optional<BlueprintExpressionScalar> BlueprintCompiledExpression::runPlainSteps(const Read &read) const
{
    Q_ASSERT(m_plainConstants);
    // Every operand is evaluated, so the evaluation fails whenever the steps hold an unknown name.
    if (m_unknownVariable >= 0)
        return std::nullopt;
    using Scalar = BlueprintExpressionScalar;
    using Kind = BlueprintExpressionEvaluator::Program::Kind;
    // The operands, left unset until a step writes them.
    union Operand {
        Operand() {}
        Scalar value;
    };
    const qsizetype depth = qsizetype(m_plainDepth);
    QVarLengthArray<Operand, 16> stack(depth);
    // One past the top operand.
    Operand *top = stack.data();
    const size_t count = m_plainSteps.size();
    for (size_t i = 0; i < count; ++i) {
        const PlainStep &step = m_plainSteps[i];
        switch (step.kind) {
        case int(Kind::constant):
            (top++)->value = step.constant;
            break;
        case int(Kind::variable):
            if (!read(step.position, (top++)->value))
                return std::nullopt;
            break;
        case int(Kind::conditional):
            top -= 2;
            top[-1].value = top[-1].value.toBool() ? top[0].value : top[1].value;
            break;
        case int(Kind::logicalNot):
            top[-1].value = Scalar::fromBool(!top[-1].value.toBool());
            break;
        case int(Kind::negate):
            top[-1].value = Scalar::fromNumber(-top[-1].value.toDouble());
            break;
        case decidesAnd:
        case decidesOr:
            // A false left side of "and" (a true one of "or") is the operator's result.
            if (top[-1].value.toBool() == (step.kind == decidesOr)) {
                top[-1].value = Scalar::fromBool(step.kind == decidesOr);
                i = size_t(step.position) - 1;
            }
            break;
        default:
            --top;
            BlueprintExpressionEvaluator::Program::applyPlain(Kind(step.kind), top[-1].value, top[0].value,
                                                              top[-1].value);
        }
    }
    return stack[0].value;
}

std::optional<BlueprintExpressionScalar> BlueprintCompiledExpression::evaluateScalar(
    const BlueprintExpressionScalar *values) const
{
    return runPlainSteps([values](int position, BlueprintExpressionScalar &out) {
        out = values[position];
        return true;
    });
}

std::optional<BlueprintExpressionScalar> BlueprintCompiledExpression::evaluateScalar(const PlainReader &reader) const
{
    return runPlainSteps(
        [&reader](int position, BlueprintExpressionScalar &out) { return reader.read(position, out); });
}

std::optional<BlueprintExpressionScalar> BlueprintExpressionScalar::plain(const QCborValue &value)
{
    if (value.isDouble())
        return fromNumber(value.toDouble());
    if (value.isInteger())
        return fromInteger(value.toInteger());
    if (value.isBool())
        return fromBool(value.toBool());
    return std::nullopt;
}

QCborValue BlueprintExpressionScalar::toCbor() const
{
    switch (kind) {
    case Kind::number:
        return number;
    case Kind::integer:
        return integer;
    case Kind::boolean:
        break;
    }
    return flag;
}

BlueprintExpressionResult BlueprintCompiledExpression::evaluate(const QCborValue *values) const
{
    try {
        return {m_program->runBound([this, values](int variable) {
                    return boundValue(variable, values, m_bindings[size_t(variable)].constant);
                }),
                std::nullopt};
    } catch (const ExpressionError &error) {
        return {0.0, error.message};
    }
}

BlueprintExpressionResult BlueprintExpressionEvaluator::evaluate()
{
    if (m_expression.trimmed().isEmpty())
        return {0.0, i18n(QStringLiteral("blueprint_runtime_expression_empty"))};
    if (const std::shared_ptr<const Program> program = compiledProgram(m_expression)) {
        try {
            return {program->run(Variables(m_variables, m_aliases ? &*m_aliases : nullptr)), std::nullopt};
        } catch (const ExpressionError &error) {
            return {0.0, error.message};
        }
    }
    if (m_aliases) {
        m_variables = mergeAliases(m_variables, *m_aliases);
        m_aliases.reset();
    }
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
        return lookupVariable(m_variables, token.text);
    }
    if (token.kind == u"op" && token.text == u"(") {
        ++m_cursor;
        const QCborValue value = parseConditional();
        expect(QStringLiteral(")"));
        return value;
    }
    fail("blueprint_runtime_expression_syntax_error_at", {{QStringLiteral("token"), token.text}});
}

QCborValue BlueprintExpressionEvaluator::lookupVariable(const QCborMap &variables, const QString &identifier)
{
    const QString lowered = identifier.toLower();
    if (lowered == u"true")
        return true;
    if (lowered == u"false")
        return false;
    if (variables.contains(identifier))
        return variables.value(identifier);
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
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
            for (const char *key :
                 {"value", "latest", "result", "signal", "close", "time", "open", "high", "low", "series", "items"}) {
                const auto at = map.constFind(QLatin1StringView(key));
                if (at != map.constEnd()) {
                    current = at.value();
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
    // A number is its own scalar (most results are).
    if (value.isDouble())
        return value.toDouble();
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
    // A boolean is its own scalar (most conditions are).
    if (value.isBool())
        return value.toBool();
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
