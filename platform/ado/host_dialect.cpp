/*
 * Translates SQL written in the host's dialect into the form this provider runs. RewriteHostSql
 * cuts the text into tokens, runs a fixed series of passes over that one list and joins it again,
 * so whatever no pass touches, spacing and comments included, comes out as it went in. The passes
 * that insert or remove tokens come before those that keep a bracket index for their whole run,
 * because the index is by token position. Several passes also rely on names or forms an earlier
 * one has produced. SchemaInfo answers which columns a table has and which hold dates, caching
 * what its loaders return. A form that cannot be translated ends the rewrite with an Error.
 */
#include "platform/ado/host_dialect.h"

#include "platform/ado/ado.h"

#include <QRegularExpression>

#include <functional>
#include <vector>

namespace ado {

namespace {

// Keywords have no kind of their own: they are Word tokens, told apart by IsKeyword. Text in
// double quotes is a QuotedId, so it counts as a name and not as a literal.
enum class T { Space, Word, BracketId, QuotedId, String, Number, Param, Op, LParen, RParen, Comma, Dot, Semi, Comment, Other };

struct Tok {
    // The text is kept exactly as written, with its quotes or brackets, so joining tokens restores
    // the source. Code that compares names goes through NameText first.
    T k;
    QString s;
};
using Toks = std::vector<Tok>;

bool IsWordStart(QChar c) { return c.isLetter() || c == '_' || c == '@' || c == '#'; }
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == '_' || c == '@' || c == '#' || c == '$'; }

// Each character of the input lands in exactly one token, in order, so Join(Tokenize(q)) gives q
// back. Unclosed strings, brackets and block comments are not errors here: the token runs to the
// end of the text.
Toks Tokenize(const QString& q) {
    Toks out;
    const int n = q.size();
    int i = 0;
    // Gives a null QChar past the end, which equals none of the characters tested for, so the
    // lookahead below needs no bounds checks of its own.
    auto at = [&](int k) { return k < n ? q[k] : QChar(); };
    while (i < n) {
        const QChar c = q[i];
        int j = i + 1;
        T kind = T::Other;
        if (c.isSpace()) {
            while (j < n && q[j].isSpace()) ++j;
            kind = T::Space;
        } else if (c == '-' && at(i + 1) == '-') {
            while (j < n && q[j] != '\n') ++j;
            kind = T::Comment;
        } else if (c == '/' && at(i + 1) == '*') {
            const int e = q.indexOf(QStringLiteral("*/"), i + 2);
            j = e < 0 ? n : e + 2;
            kind = T::Comment;
        } else if (c == '\'' || c == '"') {
            while (j < n) {
                if (q[j] == c) {
                    // A doubled quote is an escaped one and does not end the token: 'it''s' stays
                    // a single String.
                    if (at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            kind = c == '\'' ? T::String : T::QuotedId;
        } else if (c == '[') {
            while (j < n && q[j] != ']') ++j;
            if (j < n) ++j;
            kind = T::BracketId;
        } else if (c.isDigit() || (c == '.' && at(i + 1).isDigit())) {
            while (j < n && (q[j].isDigit() || q[j] == '.')) ++j;
            // An exponent is taken only when a digit follows, with or without a sign. In 2e-10, j
            // stands on the e, moves two places past "e-" and then reads the 10; in "2ex" the
            // number is just 2 and "ex" becomes a Word.
            if (j < n && (q[j] == 'e' || q[j] == 'E') &&
                (at(j + 1).isDigit() || ((at(j + 1) == '+' || at(j + 1) == '-') && at(j + 2).isDigit()))) {
                j += 2;
                while (j < n && q[j].isDigit()) ++j;
            }
            kind = T::Number;
        } else if (IsWordStart(c)) {
            while (j < n && IsWordChar(q[j])) ++j;
            kind = T::Word;
        } else if (c == '?') {
            while (j < n && q[j].isDigit()) ++j;
            // The digits belong to the marker, so ?12 is one token and NumberParameters can tell
            // it from a bare "?".
            kind = T::Param;
        } else if (c == '(') {
            kind = T::LParen;
        } else if (c == ')') {
            kind = T::RParen;
        } else if (c == ',') {
            kind = T::Comma;
        } else if (c == '.') {
            kind = T::Dot;
        } else if (c == ';') {
            kind = T::Semi;
        } else {
            // Two-character operators must be one token; otherwise the "=" in "<=" would pass for
            // an equals sign in RewriteAliasItems, and the date pass would misread the comparison.
            static const QStringList twoChar = {"<=", ">=", "<>", "!=", "==", "||", "!<", "!>"};
            if (i + 1 < n && twoChar.contains(q.mid(i, 2))) j = i + 2;
            kind = QStringLiteral("=<>+-*/%&|~!^").contains(c) ? T::Op : T::Other;
        }
        out.push_back({kind, q.mid(i, j - i)});
        i = j;
    }
    return out;
}

QString Join(const Toks& t) {
    QString s;
    for (const Tok& x : t) s += x.s;
    return s;
}

// Passes look at neighbours through NextSig and PrevSig, which step over these tokens, so a line
// break or comment between two words does not hide a pattern.
bool Insignificant(const Tok& t) { return t.k == T::Space || t.k == T::Comment; }

// Returns -1 when nothing significant follows. Passing -1 as i starts the search at the first
// token.
int NextSig(const Toks& t, int i) {
    for (int k = i + 1; k < static_cast<int>(t.size()); ++k)
        if (!Insignificant(t[static_cast<size_t>(k)])) return k;
    return -1;
}

int PrevSig(const Toks& t, int i) {
    for (int k = i - 1; k >= 0; --k)
        if (!Insignificant(t[static_cast<size_t>(k)])) return k;
    return -1;
}

// There is no range check: an index from NextSig or PrevSig has to be tested for -1 before it is
// used here.
const Tok& At(const Toks& t, int i) { return t[static_cast<size_t>(i)]; }
Tok& At(Toks& t, int i) { return t[static_cast<size_t>(i)]; }

// Accepts -1 and answers false, so a result of NextSig or PrevSig can be passed straight in. IsOp
// does the same.
bool IsWord(const Toks& t, int i, const char* w) {
    return i >= 0 && At(t, i).k == T::Word && At(t, i).s.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
}

bool IsOp(const Toks& t, int i, const char* op) { return i >= 0 && At(t, i).k == T::Op && At(t, i).s == QLatin1String(op); }

// IsName treats a bare word in this set as syntax, not as a name. That is what stops LEFT in "FROM
// a LEFT JOIN b" from being read as the alias of a. Entries must be lower case, as IsKeyword
// lowers the word before looking it up.
const QSet<QString>& Keywords() {
    static const QSet<QString> k = {
        "select", "from",  "where",   "and",    "or",       "not",    "as",     "on",      "join",   "left",
        "right",  "inner", "outer",   "cross",  "full",     "natural", "using", "order",   "by",     "group",
        "having", "asc",   "desc",    "like",   "in",       "is",     "null",   "between", "case",   "when",
        "then",   "else",  "end",     "distinct", "limit",  "offset", "union",  "all",     "except", "intersect",
        "exists", "collate", "escape", "glob",  "regexp",   "match",  "values", "insert",  "into",   "update",
        "set",    "delete", "top",    "with",   "cast",     "isnull", "notnull"};
    return k;
}

bool IsKeyword(const Tok& t) { return t.k == T::Word && Keywords().contains(t.s.toLower()); }

// Brackets or double quotes make a name of anything, so [order] is a name while a bare order is
// not.
bool IsName(const Tok& t) { return (t.k == T::Word && !IsKeyword(t)) || t.k == T::BracketId || t.k == T::QuotedId; }

QString NameText(const Tok& t) {
    if (t.k == T::BracketId || t.k == T::QuotedId) return t.s.mid(1, t.s.size() - 2);
    return t.s;
}

// Index of the matching bracket for every "(" and ")", -1 when unbalanced.
std::vector<int> MatchParens(const Toks& t) {
    // The index is by position and goes stale as soon as a token is inserted or removed; changing
    // a token's text leaves it valid. Callers test for a match greater than their own position,
    // which is true only of an opening bracket that has a partner, before they jump.
    std::vector<int> m(t.size(), -1);
    std::vector<int> stack;
    for (int i = 0; i < static_cast<int>(t.size()); ++i) {
        if (At(t, i).k == T::LParen) {
            stack.push_back(i);
        } else if (At(t, i).k == T::RParen && !stack.empty()) {
            m[static_cast<size_t>(i)] = stack.back();
            m[static_cast<size_t>(stack.back())] = i;
            stack.pop_back();
        }
    }
    return m;
}

// Leaves by exception. The token list is local to RewriteHostSql, so a half-rewritten query never
// reaches the caller.
[[noreturn]] void Refuse(const QString& text) { throw Error(kProviderFailure, text); }

// ---- the passes ----

void RefuseTableFunctions(const Toks& t) {
    for (int i = 0; i < static_cast<int>(t.size()); ++i) {
        if (IsWord(t, i, "opentable") && At(t, NextSig(t, i)).k == T::LParen) {
            // The provider's table-function form (OPENTABLE with its B64/S5/D8 column
            // conversions) reads the host's raw files; this provider keeps no such files, so
            // it refuses the form and callers fall back to the plain query, as they do on a
            // host without it.
            Refuse(QStringLiteral("NelOLEDB: the table-function form OPENTABLE is not supported by this "
                                  "provider"));
        }
    }
}

// Has to run before RenameFunctions, which leaves a word after a dot alone: dbo.LEFT(x, 2) first
// becomes LEFT(x, 2) and only then QM_LEFT(x, 2). Both forms are recognised only when their tokens
// touch, with no space between.
void DropPrefixes(Toks& t) {
    Toks out;
    for (int i = 0; i < static_cast<int>(t.size()); ++i) {
        const Tok& x = At(t, i);
        // dbo.NAME: the owner prefix of host functions and tables.
        if (IsWord(t, i, "dbo") && i + 2 < static_cast<int>(t.size()) && At(t, i + 1).k == T::Dot &&
            (At(t, i + 2).k == T::Word || At(t, i + 2).k == T::BracketId)) {
            ++i;  // skip "dbo" and "."
            continue;
        }
        // N'text': a Unicode literal is an ordinary literal here.
        if (x.k == T::Word && (x.s == "N" || x.s == "n") && i + 1 < static_cast<int>(t.size()) &&
            At(t, i + 1).k == T::String && (out.empty() || out.back().k != T::Dot))
            continue;
        out.push_back(x);
    }
    t.swap(out);
}

// Works on words directly followed by "(", which is how the function LEFT(x, 2) is told from the
// LEFT of a join. Only token text and kind change, so positions and references into the list stay
// good.
void RenameFunctions(Toks& t) {
    // RewriteConcatenation lists the new names QM_LEFT, QM_RIGHT and IFNULL among its text
    // functions, so a name changed here may have to change there too.
    static const QHash<QString, QString> renames = {
        {"left", "QM_LEFT"}, {"right", "QM_RIGHT"}, {"isnull", "IFNULL"}, {"len", "QM_LEN"}};
    static const QSet<QString> unitFirst = {"dateadd", "datediff", "datepart", "datename"};
    for (int i = 0; i < static_cast<int>(t.size()); ++i) {
        Tok& x = At(t, i);
        if (x.k != T::Word) continue;
        const int open = NextSig(t, i);
        if (open < 0 || At(t, open).k != T::LParen) continue;
        const int before = PrevSig(t, i);
        if (before >= 0 && At(t, before).k == T::Dot) continue;
        const QString lower = x.s.toLower();
        if (auto it = renames.constFind(lower); it != renames.constEnd()) {
            x.s = it.value();
        } else if (unitFirst.contains(lower)) {
            // The unit is a bare word in the host's dialect and would otherwise read as a column
            // name. DATEADD(day, 1, x) becomes DATEADD('day', 1, x); a unit that is not a bare
            // word is left as it is.
            const int unit = NextSig(t, open);
            if (unit >= 0 && At(t, unit).k == T::Word) {
                At(t, unit).k = T::String;
                At(t, unit).s = "'" + At(t, unit).s + "'";
            }
        }
    }
}

// The end of the query scope that holds token i: the ")" closing its group, a ";", or the end.
int ScopeEnd(const Toks& t, int i) {
    // Depth counts only groups opened after i, so the first ")" met at depth 0 is the one that
    // closes the group i stands in.
    int depth = 0;
    for (int k = i; k < static_cast<int>(t.size()); ++k) {
        if (At(t, k).k == T::LParen) ++depth;
        if (At(t, k).k == T::RParen) {
            if (depth == 0) return k;
            --depth;
        }
        if (At(t, k).k == T::Semi && depth == 0) return k;
    }
    return static_cast<int>(t.size());
}

// Moves one TOP per round and starts again, since each move shifts the positions behind it; every
// round removes a TOP token, so the loop ends. SELECT TOP 5 a FROM t ORDER BY a becomes SELECT a
// FROM t ORDER BY a LIMIT 5. In a subquery the LIMIT goes just before the closing bracket.
void MoveTopToLimit(Toks& t) {
    for (;;) {
        int top = -1;
        for (int i = 0; i < static_cast<int>(t.size()) && top < 0; ++i) {
            if (!IsWord(t, i, "top")) continue;
            int p = PrevSig(t, i);
            // TOP may follow SELECT DISTINCT or SELECT ALL. Requiring the SELECT keeps a column
            // that happens to be called top from being taken for the clause.
            if (IsWord(t, p, "distinct") || IsWord(t, p, "all")) p = PrevSig(t, p);
            if (IsWord(t, p, "select")) top = i;
        }
        if (top < 0) return;
        int n = NextSig(t, top);
        int last = n;
        bool paren = false;
        // For TOP (5), n moves on to the number and last to the closing bracket; for TOP 5 both
        // stay on the number. The text that is kept starts after last.
        if (n >= 0 && At(t, n).k == T::LParen) {
            paren = true;
            n = NextSig(t, n);
            last = NextSig(t, n);
        }
        // A parameter or an expression as the count is refused, not passed on, because only a
        // literal number is moved into the LIMIT.
        if (n < 0 || At(t, n).k != T::Number || (paren && (last < 0 || At(t, last).k != T::RParen)))
            Refuse(QStringLiteral("NelOLEDB: TOP needs a number"));
        const QString count = At(t, n).s;
        const int end = ScopeEnd(t, last + 1);
        Toks out(t.begin(), t.begin() + top);
        int resume = last + 1;
        // Drops one of the two spaces that stood around the TOP clause.
        if (resume < end && At(t, resume).k == T::Space) ++resume;
        out.insert(out.end(), t.begin() + resume, t.begin() + end);
        out.push_back({T::Space, " "});
        out.push_back({T::Word, "LIMIT"});
        out.push_back({T::Space, " "});
        out.push_back({T::Number, count});
        out.insert(out.end(), t.begin() + end, t.end());
        t.swap(out);
    }
}

// "alias = expr" select items become "expr AS alias".
void RewriteAliasItems(Toks& t) {
    std::vector<int> selects;
    for (int i = 0; i < static_cast<int>(t.size()); ++i)
        if (IsWord(t, i, "select")) selects.push_back(i);
    // Goes from the last SELECT to the first, because a rewrite shifts only what lies behind it
    // and the recorded positions further left stay true. Inner selects are thereby done before the
    // ones that contain them. The bracket index is rebuilt each time for the same reason.
    for (auto it = selects.rbegin(); it != selects.rend(); ++it) {
        const int s = *it;
        const auto match = MatchParens(t);
        // The select list: up to FROM at the same depth, or the scope's end.
        int listEnd = static_cast<int>(t.size());
        for (int k = s + 1; k < static_cast<int>(t.size()); ++k) {
            const Tok& x = At(t, k);
            // Groups are jumped over whole, so a FROM or a comma inside a subquery or function
            // call does not end or split this list.
            if (x.k == T::LParen && match[static_cast<size_t>(k)] > k) {
                k = match[static_cast<size_t>(k)];
                continue;
            }
            if (x.k == T::RParen || x.k == T::Semi || IsWord(t, k, "from")) {
                listEnd = k;
                break;
            }
        }
        std::vector<std::pair<int, int>> items;
        int start = s + 1;
        for (int k = s + 1; k < listEnd; ++k) {
            if (At(t, k).k == T::LParen && match[static_cast<size_t>(k)] > k) {
                k = match[static_cast<size_t>(k)];
                continue;
            }
            if (At(t, k).k == T::Comma) {
                items.push_back({start, k});
                start = k + 1;
            }
        }
        items.push_back({start, listEnd});
        // Right to left again, so that the ranges of the items not yet handled keep their
        // positions.
        for (auto item = items.rbegin(); item != items.rend(); ++item) {
            int a = item->first;
            while (a < item->second && Insignificant(At(t, a))) ++a;
            // DISTINCT or ALL belongs to the select and not to its first item, so it stays in
            // front: SELECT DISTINCT x = a becomes SELECT DISTINCT a AS x.
            while (a < item->second && (IsWord(t, a, "distinct") || IsWord(t, a, "all"))) {
                a = NextSig(t, a);
                if (a < 0) a = item->second;
            }
            if (a >= item->second) continue;
            const Tok& name = At(t, a);
            if (!(IsName(name) || name.k == T::String)) continue;
            const int eq = NextSig(t, a);
            // The equals sign has to be the first thing after the name. A comparison deeper in the
            // expression, as in CASE WHEN a = 1 THEN 2 END, is therefore no alias.
            if (eq < 0 || eq >= item->second || !IsOp(t, eq, "=")) continue;
            int e0 = eq + 1;
            while (e0 < item->second && Insignificant(At(t, e0))) ++e0;
            // Trims the expression at its right edge, so the alias follows it directly and any
            // space or comment before the comma stays behind the alias. "Total = a + b ," turns
            // into "a + b AS Total ,".
            int e1 = item->second;
            while (e1 > e0 && Insignificant(At(t, e1 - 1))) --e1;
            if (e0 >= e1) continue;
            Toks out(t.begin(), t.begin() + a);
            out.insert(out.end(), t.begin() + e0, t.begin() + e1);
            out.push_back({T::Space, " "});
            out.push_back({T::Word, "AS"});
            out.push_back({T::Space, " "});
            // name refers into t, so it has to be copied before the swap below.
            out.push_back(name);
            out.insert(out.end(), t.begin() + e1, t.end());
            t.swap(out);
        }
    }
}

// "+" between texts joins them, as on the host; "+" between numbers stays arithmetic.
void RewriteConcatenation(Toks& t) {
    // Functions counted as giving text, in lower case. The names are looked up after
    // RenameFunctions has run, so the renamed forms are the ones that match.
    static const QSet<QString> textFunctions = {
        "concatspace", "pick",  "staff", "organisation", "practice", "rol",     "person",  "department",
        "qm_left",     "qm_right", "upper", "lower",     "ltrim",    "rtrim",   "trim",    "substring",
        "substr",      "replace",  "char",  "ifnull",    "coalesce", "getdate"};
    // Stays valid for the whole pass, since only the text of "+" tokens is changed.
    const auto match = MatchParens(t);
    auto endsOperand = [&](int i) {
        if (i < 0) return false;
        const Tok& x = At(t, i);
        return x.k == T::String || x.k == T::Number || x.k == T::Param || x.k == T::RParen || IsName(x);
    };
    // The first token of the operand that ends at i, and whether it is a text.
    auto operandStart = [&](int i, bool& text) {
        const Tok& x = At(t, i);
        text = x.k == T::String;
        if (x.k == T::RParen && match[static_cast<size_t>(i)] >= 0) {
            const int open = match[static_cast<size_t>(i)];
            const int f = PrevSig(t, open);
            // A word before the group makes it a function call, judged by its name. A bare group
            // counts as not known to be text, which leaves the decision to the other operands.
            if (f >= 0 && At(t, f).k == T::Word && !IsKeyword(At(t, f))) {
                text = textFunctions.contains(At(t, f).s.toLower());
                return f;
            }
            return open;
        }
        int k = i;
        // Walks back over a dotted name, so that for a.b.c the search for the previous "+"
        // continues before a.
        while (IsName(At(t, k))) {
            const int d = PrevSig(t, k);
            if (d < 0 || At(t, d).k != T::Dot) break;
            const int q = PrevSig(t, d);
            if (q < 0 || !IsName(At(t, q))) break;
            k = q;
        }
        return k;
    };
    // The last token of the operand that starts at i (-1 when none), and whether it is a text.
    auto operandEnd = [&](int i, bool& text) {
        text = false;
        if (i < 0) return -1;
        const Tok& x = At(t, i);
        if (x.k == T::String) {
            text = true;
            return i;
        }
        if (x.k == T::Number || x.k == T::Param) return i;
        if (x.k == T::LParen) return match[static_cast<size_t>(i)];
        if (!IsName(x)) return -1;
        const int n = NextSig(t, i);
        if (x.k == T::Word && n >= 0 && At(t, n).k == T::LParen) {
            text = textFunctions.contains(x.s.toLower());
            return match[static_cast<size_t>(n)];
        }
        int k = i;
        for (;;) {
            const int d = NextSig(t, k);
            if (d < 0 || At(t, d).k != T::Dot) break;
            const int q = NextSig(t, d);
            if (q < 0 || !IsName(At(t, q))) break;
            k = q;
        }
        return k;
    };
    // Marks each "+" already settled as part of a chain, so that a later one is not judged again
    // from its own position.
    std::vector<bool> decided(t.size(), false);
    for (int i = 0; i < static_cast<int>(t.size()); ++i) {
        if (!IsOp(t, i, "+") || decided[static_cast<size_t>(i)]) continue;
        if (!endsOperand(PrevSig(t, i))) continue;  // a sign, not an operator
        std::vector<int> plus{i};
        bool anyText = false;
        // Leftwards.
        int p = i;
        for (;;) {
            const int last = PrevSig(t, p);
            if (!endsOperand(last)) break;
            bool text = false;
            const int first = operandStart(last, text);
            anyText = anyText || text;
            const int before = PrevSig(t, first);
            if (!IsOp(t, before, "+") || !endsOperand(PrevSig(t, before))) break;
            plus.push_back(before);
            p = before;
        }
        // Rightwards.
        p = i;
        for (;;) {
            bool text = false;
            const int last = operandEnd(NextSig(t, p), text);
            if (last < 0) break;
            anyText = anyText || text;
            const int after = NextSig(t, last);
            if (!IsOp(t, after, "+")) break;
            plus.push_back(after);
            p = after;
        }
        for (int k : plus) {
            // Marked even when the chain stays arithmetic, as the answer is the same from any of
            // its members.
            decided[static_cast<size_t>(k)] = true;
            if (anyText) At(t, k).s = "||";
        }
    }
}

// dd/mm/yyyy literals compared with a date column become ISO dates. The host reads a date without
// a time as that day's midnight; the stored values may be a day alone or a day and a time, so the
// bound is written in whichever form compares as midnight does with the operator: "after 1 June"
// must not take 00:00 on 1 June, nor "on or before 1 June" leave out a stored "2025-06-01".
void RewriteDateLiterals(Toks& t, const SchemaInfo& schema) {
    // The pattern covers the whole literal, quotes included. Captures are day, month, year, then
    // hour, minute and second, the last three of which may be empty.
    static const QRegularExpression re(
        QStringLiteral("^'(\\d{1,2})/(\\d{1,2})/(\\d{4})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?'$"));
    auto isComparison = [&](int i) {
        if (i < 0 || At(t, i).k != T::Op) return false;
        static const QSet<QString> ops = {"=", "==", "<>", "!=", "<", "<=", ">", ">="};
        return ops.contains(At(t, i).s);
    };
    // The column named by the name chain that ends at i (or starts at i when forward).
    auto dateColumnAt = [&](int i, bool forward) {
        if (i < 0 || !IsName(At(t, i))) return false;
        int k = i;
        if (forward) {
            for (;;) {
                const int d = NextSig(t, k);
                if (d < 0 || At(t, d).k != T::Dot) break;
                const int q = NextSig(t, d);
                if (q < 0 || !IsName(At(t, q))) break;
                k = q;
            }
        } else {
            const int after = NextSig(t, k);
            if (after >= 0 && At(t, after).k == T::LParen) return false;  // a function call
        }
        return schema.IsDateColumn(NameText(At(t, k)).toLower());
    };
    for (int i = 0; i < static_cast<int>(t.size()); ++i) {
        if (At(t, i).k != T::String) continue;
        const auto m = re.match(At(t, i).s);
        if (!m.hasMatch()) continue;
        bool withDate = false;
        bool midnight = false;  // the bound needs its time to compare as the host does
        const int p = PrevSig(t, i);
        if (isComparison(p)) {
            withDate = dateColumnAt(PrevSig(t, p), false);
            // Stored dates compare as text, where "2025-06-01" sorts before "2025-06-01 00:00:00".
            // With > or <= the bound needs its time: > '01/06/2025' becomes > '2025-06-01
            // 00:00:00', which leaves out both stored forms of that midnight. With >= or < the day
            // alone already puts both forms on the right side.
            midnight = At(t, p).s == ">" || At(t, p).s == "<=";
        } else if (IsWord(t, p, "between")) {
            // The lower bound of BETWEEN acts as >=, so the day alone is right.
            withDate = dateColumnAt(PrevSig(t, p), false);
        } else if (IsWord(t, p, "and")) {
            // An AND is the middle of a BETWEEN only if a string and then BETWEEN stand before it.
            // The upper bound acts as <= and so needs its time.
            const int lit = PrevSig(t, p);
            const int between = lit >= 0 ? PrevSig(t, lit) : -1;
            withDate = lit >= 0 && At(t, lit).k == T::String && IsWord(t, between, "between") &&
                       dateColumnAt(PrevSig(t, between), false);
            midnight = true;
        }
        if (!withDate) {
            const int n = NextSig(t, i);
            if (isComparison(n)) {
                withDate = dateColumnAt(NextSig(t, n), true);
                // Here the literal stands on the left, so the operators are mirrored: '01/06/2025'
                // < Born asks the same as Born > '01/06/2025'. The assignment also replaces what
                // an unrelated AND before the literal may have set above.
                midnight = At(t, n).s == "<" || At(t, n).s == ">=";
            }
        }
        if (!withDate) continue;
        const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
        const bool hasTime = !m.captured(4).isEmpty();
        // A missing seconds part is an empty capture and reads as 0, so 9:30 becomes 09:30:00.
        const QTime tm = hasTime ? QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()) : QTime(0, 0);
        // An impossible date such as 31/02/2025 is an error only beside a date column; elsewhere
        // the literal has already been passed over as plain text.
        if (!d.isValid() || !tm.isValid())
            Refuse(QStringLiteral("Conversion failed when converting date and/or time from character string %1")
                       .arg(At(t, i).s));
        At(t, i).s = "'" + d.toString(QStringLiteral("yyyy-MM-dd")) +
                     (hasTime || midnight ? " " + tm.toString(QStringLiteral("HH:mm:ss")) : QString()) + "'";
    }
}

// ---- unqualified column names shared by joined tables ----

struct TableRef {
    QString qualifier;                // alias or table name as written
    const QSet<QString>* columns;     // null for a derived table
};

// Looks only at the group's own level. For (a + (select ...)) it answers false, and callers then
// go into the group and meet the inner one themselves.
bool GroupIsSubquery(const Toks& t, const std::vector<int>& match, int open) {
    const int close = match[static_cast<size_t>(open)];
    for (int k = open + 1; k < close; ++k) {
        if (At(t, k).k == T::LParen && match[static_cast<size_t>(k)] > k) {
            k = match[static_cast<size_t>(k)];
            continue;
        }
        if (IsWord(t, k, "select")) return true;
    }
    return false;
}

// Declared ahead because the two functions call each other: a scope is split into selects, and a
// select hands its subqueries back as scopes. Each such call covers the inside of one bracket
// pair, so the recursion ends.
void QualifyScope(Toks& t, const std::vector<int>& match, int begin, int end, const SchemaInfo& schema);

// Handles one select in the tokens from b up to but not including e. It first finds the clauses,
// then lists the tables in FROM, and last puts a table name before bare columns that two or more
// of those tables have. It adds no tokens, so match stays valid.
void QualifySelect(Toks& t, const std::vector<int>& match, int b, int e, const SchemaInfo& schema) {
    // Top-level clause positions.
    int from = -1, fromEnd = e;
    std::vector<std::pair<int, int>> orderRegions;  // ORDER BY / GROUP BY regions, where aliases win
    for (int k = b; k < e; ++k) {
        if (At(t, k).k == T::LParen && match[static_cast<size_t>(k)] > k) {
            k = match[static_cast<size_t>(k)];
            continue;
        }
        if (IsWord(t, k, "from") && from < 0) from = k;
        if (from >= 0 && fromEnd == e &&
            (IsWord(t, k, "where") || IsWord(t, k, "group") || IsWord(t, k, "having") || IsWord(t, k, "order") ||
             IsWord(t, k, "limit")))
            fromEnd = k;
        if (IsWord(t, k, "order") || IsWord(t, k, "group")) orderRegions.push_back({k, e});
    }
    // Each region was opened as running to the end; this cuts it off where the next one starts.
    for (size_t r = 0; r + 1 < orderRegions.size(); ++r) orderRegions[r].second = orderRegions[r + 1].first;

    // Marks tokens in FROM that name tables or aliases, so the walk below does not mistake them
    // for columns.
    std::vector<bool> notColumn(t.size(), false);
    std::vector<TableRef> refs;
    QSet<QString> aliases;
    if (from >= 0) {
        // True after FROM, a comma or JOIN, where a table comes next; false once it has been read,
        // so the names in an ON condition are not taken for tables.
        bool expectTable = true;
        for (int k = from + 1; k < fromEnd; ++k) {
            const Tok& x = At(t, k);
            if (Insignificant(x)) continue;
            if (x.k == T::Comma || IsWord(t, k, "join")) {
                expectTable = true;
                continue;
            }
            if (!expectTable) {
                if (x.k == T::LParen && match[static_cast<size_t>(k)] > k) {
                    if (GroupIsSubquery(t, match, k)) QualifyScope(t, match, k + 1, match[static_cast<size_t>(k)], schema);
                    else continue;  // an ON condition's group: walked with the rest below
                    k = match[static_cast<size_t>(k)];
                }
                continue;
            }
            expectTable = false;
            const QSet<QString>* cols = nullptr;
            QString qualifier;
            int last = k;
            if (x.k == T::LParen && match[static_cast<size_t>(k)] > k) {
                QualifyScope(t, match, k + 1, match[static_cast<size_t>(k)], schema);
                last = match[static_cast<size_t>(k)];
            } else if (IsName(x)) {
                notColumn[static_cast<size_t>(k)] = true;
                qualifier = x.s;
                // schema.table: the last part names the table.
                for (;;) {
                    const int d = NextSig(t, last);
                    if (d < 0 || d >= fromEnd || At(t, d).k != T::Dot) break;
                    const int q = NextSig(t, d);
                    if (q < 0 || !IsName(At(t, q))) break;
                    notColumn[static_cast<size_t>(q)] = true;
                    last = q;
                }
                qualifier = At(t, last).s;
                cols = schema.Columns(NameText(At(t, last)).toLower());
            } else {
                continue;
            }
            int a = NextSig(t, last);
            if (IsWord(t, a, "as")) a = NextSig(t, a);
            // The alias replaces the table name as qualifier, since a table with an alias can no
            // longer be addressed by its own name. Keywords are not names, so ON or INNER after a
            // table is not read as its alias.
            if (a >= 0 && a < fromEnd && IsName(At(t, a))) {
                notColumn[static_cast<size_t>(a)] = true;
                qualifier = At(t, a).s;
                k = a;
            } else {
                k = last;
            }
            refs.push_back({qualifier, cols});
        }
    }
    // Collects the aliases of the select list. The "alias = expr" form is seen too, because
    // RewriteAliasItems has already turned it into AS.
    for (int k = b; k < (from >= 0 ? from : e); ++k)
        if (IsWord(t, k, "as")) {
            const int a = NextSig(t, k);
            if (a >= 0 && IsName(At(t, a))) aliases.insert(NameText(At(t, a)).toLower());
        }
    // A subquery in FROM was handled while the tables were read, so the loop skips that range. A
    // group that is no subquery is not jumped over, which lets the loop reach a subquery nested
    // inside it.
    if (refs.size() < 2) {
        // Nothing can be ambiguous; still visit subqueries outside FROM.
        for (int k = b; k < e; ++k)
            if (At(t, k).k == T::LParen && match[static_cast<size_t>(k)] > k && (k < from || k >= fromEnd) &&
                GroupIsSubquery(t, match, k)) {
                QualifyScope(t, match, k + 1, match[static_cast<size_t>(k)], schema);
                k = match[static_cast<size_t>(k)];
            }
        return;
    }
    std::function<void(int, int)> walk = [&](int s, int f) {
        for (int k = s; k < f; ++k) {
            const Tok& x = At(t, k);
            if (x.k == T::LParen && match[static_cast<size_t>(k)] > k) {
                const int close = match[static_cast<size_t>(k)];
                const bool inFrom = from >= 0 && k > from && k < fromEnd;
                if (GroupIsSubquery(t, match, k)) {
                    // Not repeated for FROM, whose subqueries were done while the tables were
                    // read.
                    if (!inFrom) QualifyScope(t, match, k + 1, close, schema);
                } else {
                    walk(k + 1, close);
                }
                k = close;
                continue;
            }
            if (!IsName(x) || notColumn[static_cast<size_t>(k)]) continue;
            const int p = PrevSig(t, k), n = NextSig(t, k);
            // A name after a dot is already qualified, and one after AS is an alias or a type.
            if (p >= 0 && (At(t, p).k == T::Dot || IsWord(t, p, "as"))) continue;
            if (n >= 0 && (At(t, n).k == T::Dot || At(t, n).k == T::LParen)) continue;
            const QString name = NameText(x).toLower();
            bool inOrder = false;
            for (const auto& r : orderRegions) inOrder = inOrder || (k > r.first && k < r.second);
            // In ORDER BY and GROUP BY a name that is also an alias means the select item, so
            // qualifying it would change what is sorted or grouped.
            if (inOrder && aliases.contains(name)) continue;
            int holders = 0;
            const TableRef* first = nullptr;
            for (const TableRef& r : refs)
                if (r.columns && r.columns->contains(name)) {
                    ++holders;
                    if (!first) first = &r;
                }
            // The first table in FROM order wins: with Id in both tables, SELECT Id FROM a JOIN b
            // ON a.Id = b.Id becomes SELECT a.Id. The qualified name is stored in the one token,
            // which keeps positions unchanged. A derived table or one with no known columns never
            // counts as a holder.
            if (holders >= 2) At(t, k).s = first->qualifier + "." + x.s;
        }
    };
    walk(b, e);
}

void QualifyScope(Toks& t, const std::vector<int>& match, int begin, int end, const SchemaInfo& schema) {
    // Compound selects: each part is its own select.
    int partStart = begin;
    // Runs one step past the last token, so that the final part is closed by the same code as the
    // others. The test k == end comes first in the condition below and keeps that step from
    // reading beyond the range.
    for (int k = begin; k <= end; ++k) {
        if (k < end && At(t, k).k == T::LParen && match[static_cast<size_t>(k)] > k) {
            k = match[static_cast<size_t>(k)];
            continue;
        }
        if (k == end || IsWord(t, k, "union") || IsWord(t, k, "except") || IsWord(t, k, "intersect") ||
            At(t, k).k == T::Semi) {
            bool isSelect = false;
            for (int q = partStart; q < k && !isSelect; ++q) {
                if (At(t, q).k == T::LParen && match[static_cast<size_t>(q)] > q) {
                    q = match[static_cast<size_t>(q)];
                    continue;
                }
                isSelect = IsWord(t, q, "select");
            }
            if (isSelect) {
                // QualifySelect also visits the subqueries of this part, so they are not walked
                // here.
                QualifySelect(t, match, partStart, k, schema);
            } else {
                // A part with no SELECT at its own level, such as UPDATE t SET a = (SELECT ...),
                // has no table list to read; only its bracketed groups are visited.
                for (int q = partStart; q < k; ++q)
                    if (At(t, q).k == T::LParen && match[static_cast<size_t>(q)] > q) {
                        QualifyScope(t, match, q + 1, match[static_cast<size_t>(q)], schema);
                        q = match[static_cast<size_t>(q)];
                    }
            }
            partStart = k + 1;
        }
    }
}

// Gives each bare "?" an explicit number. A numbered marker is kept and the count goes on from it:
// "?, ?5, ?" becomes "?1, ?5, ?6". No earlier pass changes the order of the markers, so they are
// counted as the caller wrote them.
void NumberParameters(Toks& t) {
    int next = 1;
    for (Tok& x : t) {
        if (x.k != T::Param) continue;
        if (x.s.size() > 1) {
            next = x.s.mid(1).toInt() + 1;
        } else {
            x.s = "?" + QString::number(next++);
        }
    }
}

}  // namespace

// Null means that nothing is known of the table, and QualifySelect then leaves it out of the
// count. The fixed list is asked before the loader. Table names are expected in lower case, as the
// callers here pass them.
const QSet<QString>* SchemaInfo::Columns(const QString& table) const {
    if (auto it = columns.constFind(table); it != columns.constEnd()) return &it.value();
    if (!loadColumns) return nullptr;
    auto it = loaded_.constFind(table);
    // An empty answer is stored as well, so an unknown table costs one call of the loader and not
    // one per query.
    if (it == loaded_.constEnd()) it = loaded_.insert(table, loadColumns(table));
    return it->isEmpty() ? nullptr : &it.value();
}

// The fixed names are tried first. The loader runs at most once if it returns normally, on the
// first name they do not settle, and its whole set is kept for later questions.
bool SchemaInfo::IsDateColumn(const QString& name) const {
    if (dateColumns.contains(name)) return true;
    if (!loadDateColumns) return false;
    if (!loadedDates_) loadedDates_ = loadDateColumns();
    return loadedDates_->contains(name);
}

// The order of the calls is part of the result: prefixes go before functions are renamed, TOP goes
// before aliases are read, and renamed functions are in place before "+" is judged. Throws an
// Error for a form it refuses.
QString RewriteHostSql(const QString& text, const SchemaInfo& schema) {
    Toks t = Tokenize(text);
    RefuseTableFunctions(t);
    DropPrefixes(t);
    RenameFunctions(t);
    MoveTopToLimit(t);
    RewriteAliasItems(t);
    RewriteConcatenation(t);
    RewriteDateLiterals(t, schema);
    // Built only now, after the last pass that inserts or removes tokens; QualifyScope and
    // everything below it rely on these positions.
    const auto match = MatchParens(t);
    QualifyScope(t, match, 0, static_cast<int>(t.size()), schema);
    NumberParameters(t);
    return Join(t);
}

}  // namespace ado
