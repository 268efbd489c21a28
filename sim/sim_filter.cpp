/*
 * Turns a filter expression such as "Name eq 'x' and Id gt 5" into a tree that can be tested
 * against table rows. The text is first cut into tokens, then a recursive-descent parser resolves
 * column names against the table definition and types each literal by the column it is compared
 * with, so bad input is refused before any row is read. Evaluation walks the tree for one row with
 * three-valued logic, where a null cell gives "unknown" rather than false. A row passes only when
 * the whole tree comes out true.
 */
#include "sim_filter.h"

#include <QString>

#include <cmath>
#include <cstring>

namespace velksim {

namespace {

// ---------------------------------------------------------------- tokens

struct Token {
    enum Kind { Word, Quoted, LParen, RParen, Comma, End } kind = End;
    std::string text;       // a word, or a quoted text without its outer quotes
    // Only the "in" operator reads this, to insist on a blank before its list.
    bool spaceBefore = false;
};

[[noreturn]] void invalid(const std::string &why)
{
    throw ApiError::badRequest("Invalid filter: " + why);
}

// Cuts the whole text up front and closes the result with an End token. The parser relies on that
// last token: it looks ahead without checking for the end of the input.
std::vector<Token> tokenize(std::string_view s)
{
    std::vector<Token> out;
    size_t i = 0;
    bool space = false;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = true;
            ++i;
            continue;
        }
        Token t;
        t.spaceBefore = space;
        space = false;
        if (c == '(') {
            t.kind = Token::LParen;
            ++i;
        } else if (c == ')') {
            t.kind = Token::RParen;
            ++i;
        } else if (c == ',') {
            t.kind = Token::Comma;
            ++i;
        } else if (c == '\'') {
            // A doubled quote continues the text and stays doubled in the value.
            t.kind = Token::Quoted;
            size_t j = i + 1;
            bool closed = false;
            while (j < s.size()) {
                if (s[j] == '\'') {
                    if (j + 1 < s.size() && s[j + 1] == '\'') {
                        t.text += "''";
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                t.text += s[j++];
            }
            if (!closed)
                invalid("unterminated text");
            i = j;
        } else {
            t.kind = Token::Word;
            size_t j = i;
            // A word stops at a blank, parenthesis, comma or quote, so "in (1,2)" gives six
            // tokens: in, (, 1, comma, 2 and ).
            while (j < s.size() && !std::strchr(" \t\r\n(),'", s[j]))
                ++j;
            t.text = std::string(s.substr(i, j - i));
            i = j;
        }
        out.push_back(std::move(t));
    }
    Token end;
    end.spaceBefore = space;
    out.push_back(end);
    return out;
}

// ---------------------------------------------------------------- values

enum class Tri { False, True, Unknown };

// A value during evaluation: a view of a cell, or a text of its own.
struct Val {
    enum Type { Null, Int, Dbl, Bool, Str } type = Null;
    qint64 i = 0;
    double d = 0;
    bool b = false;
    // Borrowed from a row or from a literal in the tree, so a Val must not outlive either. When
    // set, it wins over `own`.
    const std::string *sp = nullptr;
    std::string own;
    const std::string &str() const { return sp ? *sp : own; }
    bool numeric() const { return type == Int || type == Dbl; }
    double asDouble() const { return type == Int ? double(i) : d; }
};

// Strings are borrowed by pointer instead of copied, since this runs for every cell and literal
// tested. Arrays and objects end up as Null, just like a JSON null.
void fromJson(const Json &v, Val &out)
{
    switch (v.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        out.type = Val::Int;
        out.i = v.get<qint64>();
        break;
    case Json::value_t::number_float:
        out.type = Val::Dbl;
        out.d = v.get<double>();
        break;
    case Json::value_t::boolean:
        out.type = Val::Bool;
        out.b = v.get<bool>();
        break;
    case Json::value_t::string:
        out.type = Val::Str;
        out.sp = v.get_ptr<const std::string *>();
        break;
    default:
        out.type = Val::Null;
    }
}

// The text used when a value meets one of another kind or a text function. Null gives an empty
// text, so callers test for Null first where the difference matters.
std::string textOf(const Val &v)
{
    switch (v.type) {
    case Val::Int:
        return std::to_string(v.i);
    case Val::Dbl:
        // The JSON form keeps a fraction on whole doubles: 2.0 becomes "2.0", while the integer 2
        // becomes "2".
        return Json(v.d).dump();
    case Val::Bool:
        return v.b ? "true" : "false";
    case Val::Str:
        return v.str();
    default:
        return {};
    }
}

// Pure ASCII is changed in place. One byte of 0x80 or above sends the whole text through QString,
// because a multi-byte UTF-8 letter cannot be changed byte by byte.
void changeCase(std::string &s, bool upper)
{
    bool ascii = true;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        for (char &c : s) {
            if (upper && c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
            else if (!upper && c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
        return;
    }
    const QString q = QString::fromUtf8(s.data(), qsizetype(s.size()));
    s = (upper ? q.toUpper() : q.toLower()).toStdString();
}

// Returns True when the two values could be ordered and then sets `order` to -1, 0 or 1; returns
// Unknown when either is Null and leaves `order` untouched. It never returns False, so callers
// must read `order` to learn the outcome.
Tri compare(const Val &a, const Val &b, int &order)
{
    if (a.type == Val::Null || b.type == Val::Null)
        return Tri::Unknown;
    if (a.numeric() && b.numeric()) {
        // Two integers are compared as integers, because a double cannot hold every 64-bit value
        // exactly and large neighbouring ids could look equal.
        if (a.type == Val::Int && b.type == Val::Int)
            order = a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
        else
            order = a.asDouble() < b.asDouble() ? -1 : (a.asDouble() > b.asDouble() ? 1 : 0);
        return Tri::True;
    }
    if (a.type == Val::Str && b.type == Val::Str) {
        // Compares byte by byte, so case counts ("Z" sorts before "a") and texts like "2024-01-31"
        // sort in date order.
        const int c = a.str().compare(b.str());
        order = c < 0 ? -1 : (c > 0 ? 1 : 0);
        return Tri::True;
    }
    if (a.type == Val::Bool && b.type == Val::Bool) {
        order = int(a.b) - int(b.b);
        return Tri::True;
    }
    // Mixed types (a column compared with a column of another kind): compare their texts.
    const int c = textOf(a).compare(textOf(b));
    // Text order applies here, not numeric order: the integer 10 against the text "9" gives -1,
    // because "1" sorts before "9".
    order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return Tri::True;
}

Tri triOf(bool b)
{
    return b ? Tri::True : Tri::False;
}

} // namespace

// ---------------------------------------------------------------- tree

enum class Op { Eq, Neq, Gt, Ge, Lt, Le };

// One side of a comparison: a column, a typed literal, or a case function around another operand.
// Evaluation reads it without changing it, so one tree can serve many rows.
struct Operand {
    enum Kind { Column, Literal, Lower, Upper } kind = Literal;
    // Either an index into the row's cells or one of the special ids for the key and the uid,
    // which must be singled out before indexing.
    int column = kNoColumn;
    std::string columnName;
    Json value;                    // a typed literal
    std::unique_ptr<Operand> arg;  // Lower, Upper

    void eval(const Row &row, Val &out) const
    {
        switch (kind) {
        case Column:
            if (column == kKeyColumn) {
                out.type = Val::Int;
                out.i = row.id;
            } else if (column == kUidColumn) {
                // A row without a uid counts as null here, so "eq null" finds it and ordinary
                // comparisons with it are unknown.
                out.type = row.uid.empty() ? Val::Null : Val::Str;
                out.sp = &row.uid;
            } else {
                fromJson(row.cells[size_t(column)], out);
            }
            return;
        case Literal:
            fromJson(value, out);
            return;
        case Lower:
        case Upper: {
            Val inner;
            arg->eval(row, inner);
            // Null passes through the case functions as null. Converting it would give an empty
            // text, which would then compare as a real value.
            if (inner.type == Val::Null) {
                out.type = Val::Null;
                return;
            }
            // The changed text has to live in the Val itself, since neither the row nor the tree
            // holds it. Clearing `sp` makes str() return it.
            out.own = textOf(inner);
            out.sp = nullptr;
            changeCase(out.own, kind == Upper);
            out.type = Val::Str;
            return;
        }
        }
    }

    // Gives a prefix form, with the operator first. The parser also uses it to name the left-hand
    // side in its error messages.
    std::string describe() const
    {
        switch (kind) {
        case Column:
            return columnName;
        case Literal:
            if (value.is_string())
                return "'" + value.get<std::string>() + "'";
            return value.dump();
        case Lower:
            return "(tolower " + arg->describe() + ")";
        case Upper:
            return "(toupper " + arg->describe() + ")";
        }
        return {};
    }
};

// A node uses only the fields of its kind: And and Or use `left` and `right`; Compare uses `a`,
// `op` and `b`; In uses `a` and `list`; the null tests use `a`; the text conditions use `a`, `b`
// and `negate`.
struct Filter::Node {
    enum Kind { And, Or, Compare, In, IsNull, NotNull, Contains, StartsWith, EndsWith } kind = Compare;
    Op op = Op::Eq;
    // Set for "not contains(...)" and its siblings, and read only by those three kinds; setting it
    // on another kind has no effect.
    bool negate = false;
    std::unique_ptr<Node> left, right;
    Operand a, b;
    std::vector<Operand> list;

    Tri eval(const Row &row) const
    {
        switch (kind) {
        // False on either side decides the result even if the other side is unknown. Unknown with
        // True stays Unknown, so the row is not matched.
        case And: {
            const Tri l = left->eval(row);
            if (l == Tri::False)
                return Tri::False;
            const Tri r = right->eval(row);
            if (r == Tri::False)
                return Tri::False;
            return (l == Tri::True && r == Tri::True) ? Tri::True : Tri::Unknown;
        }
        // The mirror of And: one True side is enough even beside an unknown one, while False with
        // Unknown stays Unknown.
        case Or: {
            const Tri l = left->eval(row);
            if (l == Tri::True)
                return Tri::True;
            const Tri r = right->eval(row);
            if (r == Tri::True)
                return Tri::True;
            return (l == Tri::False && r == Tri::False) ? Tri::False : Tri::Unknown;
        }
        // The null tests give a definite True or False on every row, which makes them the way to
        // select rows by a missing value.
        case IsNull:
        case NotNull: {
            Val v;
            a.eval(row, v);
            return triOf((v.type == Val::Null) == (kind == IsNull));
        }
        case Compare: {
            Val x, y;
            a.eval(row, x);
            b.eval(row, y);
            int order = 0;
            const Tri t = compare(x, y, order);
            // With a null on either side the operator is never applied. "Name neq 'x'" therefore
            // does not match a row whose Name is null.
            if (t != Tri::True)
                return t;
            switch (op) {
            case Op::Eq: return triOf(order == 0);
            case Op::Neq: return triOf(order != 0);
            case Op::Gt: return triOf(order > 0);
            case Op::Ge: return triOf(order >= 0);
            case Op::Lt: return triOf(order < 0);
            case Op::Le: return triOf(order <= 0);
            }
            return Tri::False;
        }
        case In: {
            Val x;
            a.eval(row, x);
            if (x.type == Val::Null)
                return Tri::Unknown;
            for (const Operand &o : list) {
                Val y;
                o.eval(row, y);
                // Each item starts with a fresh `order`, and the first equal one ends the search,
                // so duplicates in the list do no harm.
                int order = 0;
                if (compare(x, y, order) == Tri::True && order == 0)
                    return Tri::True;
            }
            return Tri::False;
        }
        case Contains:
        case StartsWith:
        case EndsWith: {
            Val x, y;
            a.eval(row, x);
            b.eval(row, y);
            if (x.type == Val::Null || y.type == Val::Null)
                return Tri::Unknown;
            // These hold a converted text only for values that are not strings. The references
            // below then point at either the original string or the conversion, which avoids
            // copying long cells. An integer cell 1205 can so be searched for '20'.
            const std::string hs = x.type == Val::Str ? std::string() : textOf(x);
            const std::string ns = y.type == Val::Str ? std::string() : textOf(y);
            const std::string &h = x.type == Val::Str ? x.str() : hs;
            const std::string &n = y.type == Val::Str ? y.str() : ns;
            bool hit = false;
            if (kind == Contains)
                hit = h.find(n) != std::string::npos;
            else if (kind == StartsWith)
                hit = h.size() >= n.size() && h.compare(0, n.size(), n) == 0;
            else
                hit = h.size() >= n.size() && h.compare(h.size() - n.size(), n.size(), n) == 0;
            // Negation comes after the null check above, so a null cell fails both "contains" and
            // "not contains".
            return triOf(hit != negate);
        }
        }
        return Tri::False;
    }

    std::string describe() const
    {
        // Indexed by the numeric value of Op, so the order must stay the same as in that enum.
        static const char *ops[] = {"eq", "neq", "gt", "ge", "lt", "le"};
        switch (kind) {
        case And:
            return "(and " + left->describe() + " " + right->describe() + ")";
        case Or:
            return "(or " + left->describe() + " " + right->describe() + ")";
        case IsNull:
            return "(eq " + a.describe() + " null)";
        case NotNull:
            return "(neq " + a.describe() + " null)";
        case Compare:
            return std::string("(") + ops[int(op)] + " " + a.describe() + " " + b.describe() + ")";
        case In: {
            std::string s = "(in " + a.describe();
            for (const auto &o : list)
                s += " " + o.describe();
            return s + ")";
        }
        case Contains:
        case StartsWith:
        case EndsWith: {
            const char *f = kind == Contains ? "contains" : (kind == StartsWith ? "startswith" : "endswith");
            std::string s = std::string("(") + f + " " + a.describe() + " " + b.describe() + ")";
            return negate ? "(not " + s + ")" : s;
        }
        }
        return {};
    }
};

// ---------------------------------------------------------------- parser

namespace {

// Only `a` is lowered, so `b` must be given in lower case.
bool ieq(const std::string &a, const char *b)
{
    return lowerAscii(a) == b;
}

// What a literal on the other side must look like.
enum class Expect { Id, Decimal, Text, YesNo, DateTime };

// Recursive descent with one method per precedence level: parseOr calls parseAnd, which calls
// parseUnary, which goes back to parseOr for a parenthesis. Methods consume their own tokens and
// report errors by throwing, so no half-built tree is returned.
class Parser {
public:
    Parser(const TableDef &table, std::string_view text)
        : m_table(table), m_tokens(tokenize(text))
    {
    }

    std::unique_ptr<Filter::Node> parseAll()
    {
        auto n = parseOr();
        // Leftover tokens are an error: in "Id eq 1 Name" the comparison ends after 1 and Name is
        // refused.
        if (peek().kind != Token::End)
            invalid("unexpected '" + describe(peek()) + "'");
        return n;
    }

    // Set when the active-flag column appears on either side of a comparison or inside a function.
    // Read it only after parseAll.
    bool mentionsIsActive = false;

private:
    // Clamped to the End token, so looking past the input keeps giving End. The references stay
    // valid because the token list does not change after construction.
    const Token &peek(size_t ahead = 0) const
    {
        const size_t i = std::min(m_pos + ahead, m_tokens.size() - 1);
        return m_tokens[i];
    }
    // Returns a copy. The position may run past the end, which the clamping here and in peek
    // allows for.
    Token take() { return m_tokens[std::min(m_pos++, m_tokens.size() - 1)]; }
    static std::string describe(const Token &t)
    {
        switch (t.kind) {
        case Token::Word: return t.text;
        case Token::Quoted: return "'" + t.text + "'";
        case Token::LParen: return "(";
        case Token::RParen: return ")";
        case Token::Comma: return ",";
        case Token::End: return "end";
        }
        return {};
    }
    void expect(Token::Kind k, const char *what)
    {
        if (peek().kind != k)
            invalid(std::string("expected ") + what + " before '" + describe(peek()) + "'");
        take();
    }

    std::unique_ptr<Filter::Node> join(Filter::Node::Kind k, std::unique_ptr<Filter::Node> l, std::unique_ptr<Filter::Node> r)
    {
        auto n = std::make_unique<Filter::Node>();
        n->kind = k;
        n->left = std::move(l);
        n->right = std::move(r);
        return n;
    }

    // The loosest level, so "A eq 1 or B eq 2 and C eq 3" becomes (or A (and B C)). Repeated
    // operators group to the left. The words or, and, not and null are accepted in any case.
    std::unique_ptr<Filter::Node> parseOr()
    {
        auto left = parseAnd();
        while (peek().kind == Token::Word && ieq(peek().text, "or")) {
            take();
            left = join(Filter::Node::Or, std::move(left), parseAnd());
        }
        return left;
    }

    std::unique_ptr<Filter::Node> parseAnd()
    {
        auto left = parseUnary();
        while (peek().kind == Token::Word && ieq(peek().text, "and")) {
            take();
            left = join(Filter::Node::And, std::move(left), parseUnary());
        }
        return left;
    }

    static bool isCondition(const std::string &fn)
    {
        const std::string l = lowerAscii(fn);
        return l == "contains" || l == "startswith" || l == "endswith";
    }
    static bool isValueFunction(const std::string &fn)
    {
        const std::string l = lowerAscii(fn);
        return l == "tolower" || l == "toupper";
    }

    std::unique_ptr<Filter::Node> parseUnary()
    {
        // Limits the recursion so that deeply nested input cannot exhaust the stack. The
        // comparison itself takes one level, so 99 nested parentheses pass and 100 are refused.
        if (++m_depth > 100)
            invalid("too deeply nested");
        // Gives the level back on every return path, so the count measures nesting and not length:
        // a long chain of "and" at the top never goes beyond one level.
        struct Leave {
            int &d;
            ~Leave() { --d; }
        } leave{m_depth};

        const Token &t = peek();
        if (t.kind == Token::LParen) {
            take();
            auto inner = parseOr();
            expect(Token::RParen, "')'");
            return inner;
        }
        if (t.kind == Token::Word && ieq(t.text, "not")) {
            take();
            // "not" is accepted only directly before one of the text conditions; "not (A eq 1)" is
            // refused.
            if (!(peek().kind == Token::Word && isCondition(peek().text) && peek(1).kind == Token::LParen))
                throw ApiError::badRequest("Unsupported operator: not");
            auto n = parseCondition();
            n->negate = true;
            return n;
        }
        // The parenthesis is part of the test, so a column that happens to be called "contains"
        // can still be compared.
        if (t.kind == Token::Word && peek(1).kind == Token::LParen && isCondition(t.text))
            return parseCondition();
        return parseComparison();
    }

    // contains(a, b), startswith(a, b), endswith(a, b)
    std::unique_ptr<Filter::Node> parseCondition()
    {
        const std::string fn = lowerAscii(take().text);
        // parseUnary has already checked that a condition name and a parenthesis come next, so
        // both are taken without a test.
        take(); // (
        auto n = std::make_unique<Filter::Node>();
        n->kind = fn == "contains" ? Filter::Node::Contains
                                   : (fn == "startswith" ? Filter::Node::StartsWith : Filter::Node::EndsWith);
        n->a = parseSubject();
        expect(Token::Comma, "','");
        n->b = parseValue(Expect::Text, n->a.describe());
        expect(Token::RParen, "')'");
        return n;
    }

    // A column, or tolower/toupper of one.
    Operand parseSubject()
    {
        const Token t = peek();
        if (t.kind == Token::Word && peek(1).kind == Token::LParen) {
            if (!isValueFunction(t.text))
                throw ApiError(500, std::nullopt, "Unsupported function: " + t.text);
            take();
            take();
            Operand o;
            o.kind = ieq(t.text, "tolower") ? Operand::Lower : Operand::Upper;
            // The argument is parsed as a subject again, so functions may be nested, while a
            // literal inside one is refused.
            o.arg = std::make_unique<Operand>(parseSubject());
            expect(Token::RParen, "')'");
            return o;
        }
        if (t.kind != Token::Word)
            throw ApiError::badRequest("Invalid column for filter: " + describe(t));
        take();
        return columnOperand(t.text);
    }

    Operand columnOperand(const std::string &name)
    {
        const int c = m_table.find(name);
        // An unknown column and a secure one give the same error, so the answer does not tell them
        // apart. The c >= 0 test keeps the special key and uid ids away from column().
        if (c == kNoColumn || (c >= 0 && m_table.column(c).secure))
            throw ApiError::badRequest("Invalid column for filter: " + name);
        if (c >= 0 && c == m_table.isActiveCol)
            mentionsIsActive = true;
        Operand o;
        o.kind = Operand::Column;
        o.column = c;
        o.columnName = name;
        return o;
    }

    // Decides how literals for this subject must be written. A case function always yields text,
    // whatever the type of the column inside it.
    Expect expectationOf(const Operand &subject) const
    {
        if (subject.kind == Operand::Lower || subject.kind == Operand::Upper)
            return Expect::Text;
        if (subject.column == kKeyColumn)
            return Expect::Id;
        if (subject.column == kUidColumn)
            return Expect::Text;
        switch (m_table.column(subject.column).type) {
        case ColumnType::Integer:
        case ColumnType::Reference:
        case ColumnType::Image:
            return Expect::Id;
        case ColumnType::Number:
            return Expect::Decimal;
        case ColumnType::YesNo:
            return Expect::YesNo;
        case ColumnType::DateTime:
            return Expect::DateTime;
        case ColumnType::String:
        case ColumnType::List:
        // Plain dates are treated as text, so their literals must be quoted and are compared in
        // text order.
        case ColumnType::Date:
            return Expect::Text;
        }
        return Expect::Text;
    }

    // The right-hand side: a quoted text, a column, tolower/toupper of a column, or an unquoted
    // literal typed by the left-hand side.
    Operand parseValue(Expect expect, const std::string &subjectName)
    {
        const Token t = peek();
        if (t.kind == Token::Word && peek(1).kind == Token::LParen)
            return parseSubject();
        if (t.kind == Token::Quoted) {
            take();
            return typedLiteral(expect, t, subjectName);
        }
        if (t.kind != Token::Word)
            invalid("expected a value before '" + describe(t) + "'");
        // Column names are tried before literals, so an unquoted word that names a column compares
        // two columns of the row. A secure column's name is treated like any other word and goes
        // on to be read as a literal.
        const int c = m_table.find(t.text);
        if (c != kNoColumn && !(c >= 0 && m_table.column(c).secure)) {
            take();
            return columnOperand(t.text);
        }
        take();
        return typedLiteral(expect, t, subjectName);
    }

    // Checks and converts one literal so that evaluation meets a value of the expected type. What
    // does not fit throws with the column's name and the value as it was written.
    Operand typedLiteral(Expect expect, const Token &t, const std::string &subjectName)
    {
        Operand o;
        o.kind = Operand::Literal;
        const bool quoted = t.kind == Token::Quoted;
        auto refuse = [&]() -> ApiError {
            return ApiError::badRequest("Invalid value for filter column " + subjectName + ": "
                                        + (quoted ? "'" + t.text + "'" : t.text));
        };
        switch (expect) {
        case Expect::Text:
            if (!quoted)
                throw refuse();
            o.value = t.text;
            return o;
        case Expect::DateTime: {
            if (!quoted)
                throw refuse();
            const auto ms = Database::parseDateTime(t.text);
            if (!ms)
                throw refuse();
            o.value = *ms;
            return o;
        }
        case Expect::YesNo:
            // Only the unquoted true or Y means yes; everything else, 'Y' included, means no.
            o.value = !quoted && (t.text == "true" || t.text == "Y");
            return o;
        case Expect::Id: {
            if (quoted)
                throw refuse();
            bool ok = false;
            // The whole word must be an integer within 64 bits: "5" passes, "5.0" and "5x" are
            // refused.
            const qint64 n = QString::fromStdString(t.text).toLongLong(&ok);
            if (!ok)
                throw refuse();
            o.value = n;
            return o;
        }
        case Expect::Decimal: {
            if (quoted)
                throw refuse();
            bool ok = false;
            // Integers are tried first so that "10" stays exact; "10.5", or a whole number too
            // large for 64 bits, falls through to a double.
            const qint64 n = QString::fromStdString(t.text).toLongLong(&ok);
            if (ok) {
                o.value = n;
                return o;
            }
            const double d = QString::fromStdString(t.text).toDouble(&ok);
            // Infinity and NaN can be read as doubles but are refused. NaN is neither less nor
            // greater than a number, so compare would call it equal to all of them.
            if (!ok || !std::isfinite(d))
                throw refuse();
            o.value = d;
            return o;
        }
        }
        return o;
    }

    std::unique_ptr<Filter::Node> parseComparison()
    {
        auto n = std::make_unique<Filter::Node>();
        n->a = parseSubject();
        const std::string subjectName = n->a.describe();
        const Token opTok = peek();
        if (opTok.kind != Token::Word)
            invalid("expected an operator before '" + describe(opTok) + "'");
        static const std::pair<const char *, Op> ops[] = {{"eq", Op::Eq}, {"neq", Op::Neq}, {"gt", Op::Gt},
                                                          {"ge", Op::Ge}, {"lt", Op::Lt},   {"le", Op::Le}};
        take();
        // Taken from the left-hand side once, then applied to the single value or to every item of
        // the list.
        const Expect want = expectationOf(n->a);
        if (opTok.text == "in") {
            // "Id in (1,2)" is accepted, "Id in(1,2)" is not.
            if (peek().kind != Token::LParen || !peek().spaceBefore)
                invalid("'in' takes a blank and a parenthesised list");
            take();
            n->kind = Filter::Node::In;
            while (true) {
                // An empty list and a trailing comma both stop here, because a closing parenthesis
                // is not a value.
                const Token v = peek();
                if (v.kind != Token::Word && v.kind != Token::Quoted)
                    invalid("expected a value in the list before '" + describe(v) + "'");
                if (v.kind == Token::Word && ieq(v.text, "null"))
                    invalid("null in a list");
                take();
                // Items go straight to typedLiteral, so a column name in a list is not looked up
                // as a column.
                n->list.push_back(typedLiteral(want, v, subjectName));
                if (peek().kind == Token::Comma) {
                    take();
                    continue;
                }
                expect(Token::RParen, "')'");
                break;
            }
            return n;
        }
        bool known = false;
        for (const auto &[name, op] : ops) {
            // Operators are matched exactly as written: "eq" is known, "EQ" is unsupported.
            if (opTok.text == name) {
                n->op = op;
                known = true;
            }
        }
        if (!known)
            throw ApiError::badRequest("Unsupported operator: " + opTok.text);
        // Must come before parseValue, which would take the bare word for a column or a literal. A
        // quoted 'null' is not caught here and stays an ordinary text.
        if (peek().kind == Token::Word && ieq(peek().text, "null")) {
            take();
            if (n->op != Op::Eq && n->op != Op::Neq)
                invalid("null can only be compared with eq or neq");
            n->kind = n->op == Op::Eq ? Filter::Node::IsNull : Filter::Node::NotNull;
            return n;
        }
        n->kind = Filter::Node::Compare;
        n->b = parseValue(want, subjectName);
        return n;
    }

    const TableDef &m_table;
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    int m_depth = 0;
};

} // namespace

// These are defined here and not inline because destroying or moving the tree needs the full Node
// type, which is defined in this file.
Filter::Filter() = default;
Filter::Filter(Filter &&) noexcept = default;
Filter &Filter::operator=(Filter &&) noexcept = default;
Filter::~Filter() = default;

// Throws ApiError on bad text. Empty text is bad too, since a column is expected first; a filter
// that lets everything through is a default-constructed one. The tree stores column indexes, so it
// must only be used on rows of the same table.
Filter Filter::parse(const TableDef &table, std::string_view text)
{
    Parser p(table, text);
    Filter f;
    f.m_root = p.parseAll();
    f.m_mentionsIsActive = p.mentionsIsActive;
    return f;
}

bool Filter::matches(const Row &row) const
{
    // Unknown counts as no match, in the way an SQL WHERE clause drops such rows. Without a tree
    // every row matches.
    return !m_root || m_root->eval(row) == Tri::True;
}

std::string Filter::describe() const
{
    return m_root ? m_root->describe() : std::string();
}

} // namespace velksim
