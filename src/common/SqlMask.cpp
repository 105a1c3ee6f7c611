/*
 * Replaces password literals in SQL text with *** for the trace. MaskSecrets returns a plain copy
 * unless IFind finds PASSWORD or IDENTIFIED. Otherwise a Masker walks the text once with the index
 * i_ and appends to out_. Quoted pieces and comments are copied whole, and every word is checked
 * as a keyword. After PASSWORD or OLD_PASSWORD [=], or after IDENTIFIED BY [VALUES], the following
 * literal is written as ***. IsSecretParamName is a separate test of a parameter name.
 */
#include "common/SqlMask.h"

#include "platform/Text.h"

namespace trovix {

namespace {

constexpr std::string_view kMask = "***";

// Bytes of 0x80 and above count as word characters, so a non-ASCII letter never ends a word early.
bool IsWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '#' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Masker {
public:
    explicit Masker(std::string_view sql) : s_(sql) { out_.reserve(sql.size()); }

    std::string Run() {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            // A quoted piece is copied whole, so a PASSWORD inside a string or a quoted name is
            // never taken as a keyword.
            if (c == '\'' || c == '"') {
                CopyQuoted(c);
            } else if (c == '-' && Peek(1) == '-') {
                while (i_ < s_.size() && s_[i_] != '\n') out_ += s_[i_++];
            } else if (c == '/' && Peek(1) == '*') {
                const std::size_t end = s_.find("*/", i_ + 2);
                const std::size_t stop = end == std::string_view::npos ? s_.size() : end + 2;
                out_.append(s_.substr(i_, stop - i_));
                i_ = stop;
            } else if (IsWordChar(c)) {
                Word();
            } else {
                out_ += s_[i_++];
            }
        }
        return std::move(out_);
    }

private:
    // Returns '\0' past the end, so every look-ahead test simply fails at the end of the text.
    char Peek(std::size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

    std::string_view ReadWord() {
        const std::size_t start = i_;
        while (i_ < s_.size() && IsWordChar(s_[i_])) ++i_;
        return s_.substr(start, i_ - start);
    }

    void CopyBlanks() {
        while (i_ < s_.size() && IsBlank(s_[i_])) out_ += s_[i_++];
    }

    // Copies a quoted piece (doubled quotes inside stay part of it).
    void CopyQuoted(char q) {
        // An unterminated quote copies everything to the end. For 'it''s', the second quote is
        // followed by another quote, so both are copied and the loop goes on.
        out_ += s_[i_++];
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            out_ += c;
            if (c == q) {
                if (i_ < s_.size() && s_[i_] == q) {
                    out_ += s_[i_++];
                    continue;
                }
                return;
            }
        }
    }

    // Skips a quoted piece and writes it as q***q.
    void MaskQuoted(char q) {
        // The literal is consumed by the same doubled-quote rule but not copied, so 'a''b' becomes
        // '***'. An unterminated one still ends in a closing quote.
        ++i_;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == q) {
                if (i_ < s_.size() && s_[i_] == q) {
                    ++i_;
                    continue;
                }
                break;
            }
        }
        out_ += q;
        out_ += kMask;
        out_ += q;
    }

    // The value after PASSWORD [=]: a literal, N'...' or 0x...; anything else
    // (a column called PASSWORD, a :parameter) is not a secret in the text.
    bool MaskLiteral(bool allowBare) {
        // allowBare is true only after IDENTIFIED BY. After PASSWORD, a bare word such as a column
        // name is left alone, and ':' is no word character, so a :parameter never matches.
        const char c = Peek(0);
        if (c == '\'' || c == '"') {
            MaskQuoted(c);
            return true;
        }
        // The N prefix is kept: N'x' becomes N'***'.
        if ((c == 'N' || c == 'n') && Peek(1) == '\'') {
            out_ += s_[i_++];
            MaskQuoted('\'');
            return true;
        }
        // The x and the hex digits are word characters, so ReadWord takes the whole value: 0x02AB
        // becomes ***.
        if (c == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
            ReadWord();
            out_ += kMask;
            return true;
        }
        if (allowBare && IsWordChar(c)) {
            ReadWord();
            out_ += kMask;
            return true;
        }
        return false;
    }

    void Word() {
        const std::string_view w = ReadWord();
        out_.append(w);
        // The keyword itself has already been copied. Blanks and an optional '=' are copied too,
        // so "PASSWORD = 'x'" keeps its spacing.
        if (IEquals(w, "PASSWORD") || IEquals(w, "OLD_PASSWORD")) {
            CopyBlanks();
            if (Peek(0) == '=') {
                out_ += s_[i_++];
                CopyBlanks();
            }
            MaskLiteral(false);
        } else if (IEquals(w, "IDENTIFIED")) {
            CopyBlanks();
            if (!IsWordChar(Peek(0))) return;
            const std::size_t save = i_;
            const std::string_view by = ReadWord();
            if (!IEquals(by, "BY")) {
                // Rewinds so that Run handles a word other than BY as ordinary text.
                i_ = save;
                return;
            }
            out_.append(by);
            CopyBlanks();
            if (IsWordChar(Peek(0)) && !(Peek(0) == '0' && (Peek(1) == 'x' || Peek(1) == 'X'))) {
                const std::size_t save2 = i_;
                const std::string_view v = ReadWord();
                // VALUES counts as a keyword only before a blank or a quote. "IDENTIFIED BY VALUES
                // 'h'" becomes "... VALUES '***'", but "IDENTIFIED BY values" at the very end is
                // rewound and masked as a bare password.
                if (IEquals(v, "VALUES") && (IsBlank(Peek(0)) || Peek(0) == '\'')) {
                    out_.append(v);
                    CopyBlanks();
                    MaskLiteral(true);
                    return;
                }
                i_ = save2;
            }
            MaskLiteral(true);
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::string out_;
};

}  // namespace

// Fast path: text naming neither keyword is returned unchanged without scanning.
std::string MaskSecrets(std::string_view sql) {
    if (IFind(sql, "PASSWORD") == std::string_view::npos &&
        IFind(sql, "IDENTIFIED") == std::string_view::npos)
        return std::string(sql);
    return Masker(sql).Run();
}

bool IsSecretParamName(std::string_view name) { return IFind(name, "pass") != std::string_view::npos; }

}  // namespace trovix
