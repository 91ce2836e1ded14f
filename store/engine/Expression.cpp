#include "Expression.h"

#include <cctype>
#include <charconv>

#include "EngineError.h"

namespace {

enum class TValueType { vtNumber, vtText, vtDate, vtLogical };

struct TValue {
    std::string Sql;
    TValueType Type;
};

const char* TypeName(TValueType type) {
    switch (type) {
        case TValueType::vtNumber:
            return "numeric";
        case TValueType::vtText:
            return "character";
        case TValueType::vtDate:
            return "date";
        case TValueType::vtLogical:
            return "logical";
    }
    return "?";
}

// Recursive descent over the expression text, emitting SQL as it goes.
class TCompiler {
public:
    TCompiler(const TTableDef& table, std::string_view text) : FTable(table), FText(text) {}

    TCompiledExpression Compile(bool filter) {
        TValue value = ParseOr();
        SkipBlanks();
        if (FPos != FText.size()) {
            Fail("unexpected text");
        }
        if (filter && value.Type != TValueType::vtLogical) {
            Fail("a filter must be a logical expression");
        }
        if (!filter && value.Type == TValueType::vtLogical) {
            Fail("a sort order must be a value, not a condition");
        }
        return {std::move(value.Sql), std::move(FParameters)};
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw EEngineError("Expression error: " + what + " at position " +
                           std::to_string(FPos + 1) + " of \"" + std::string(FText) + "\"");
    }

    void SkipBlanks() {
        while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) {
            ++FPos;
        }
    }

    // Consumes a word operator such as ".AND." in any letter case.
    bool Accept(std::string_view word) {
        SkipBlanks();
        if (FText.size() - FPos >= word.size() &&
            EqualsIgnoringCase(FText.substr(FPos, word.size()), word)) {
            FPos += word.size();
            return true;
        }
        return false;
    }

    void Expect(std::string_view word) {
        if (!Accept(word)) {
            Fail("expected \"" + std::string(word) + "\"");
        }
    }

    void RequireLogical(const TValue& value) const {
        if (value.Type != TValueType::vtLogical) {
            Fail(std::string("a logical value was expected, not a ") + TypeName(value.Type) +
                 " one");
        }
    }

    // left (word right)*: both sides logical, joined with the SQL operator.
    TValue ParseLogical(std::string_view word, const char* sql, TValue (TCompiler::*operand)()) {
        TValue left = (this->*operand)();
        while (Accept(word)) {
            TValue right = (this->*operand)();
            RequireLogical(left);
            RequireLogical(right);
            left = {"(" + left.Sql + " " + sql + " " + right.Sql + ")", TValueType::vtLogical};
        }
        return left;
    }

    TValue ParseOr() { return ParseLogical(".OR.", "OR", &TCompiler::ParseAnd); }

    TValue ParseAnd() { return ParseLogical(".AND.", "AND", &TCompiler::ParseNot); }

    TValue ParseNot() {
        if (Accept(".NOT.")) {
            TValue operand = ParseNot();
            RequireLogical(operand);
            return {"(NOT " + operand.Sql + ")", TValueType::vtLogical};
        }
        return ParseComparison();
    }

    TValue ParseComparison() {
        TValue left = ParsePrimary();
        static constexpr std::pair<std::string_view, std::string_view> operators[] = {
            {"<>", "<>"}, {"!=", "<>"}, {"#", "<>"}, {"<=", "<="}, {">=", ">="},
            {"==", "="},  {"=", "="},   {"<", "<"},  {">", ">"},
        };
        for (const auto& [dbase, sql] : operators) {
            if (Accept(dbase)) {
                TValue right = ParsePrimary();
                if (left.Type != right.Type || left.Type == TValueType::vtLogical) {
                    Fail(std::string("cannot compare a ") + TypeName(left.Type) + " value with a " +
                         TypeName(right.Type) + " one");
                }
                return {"(" + left.Sql + " " + std::string(sql) + " " + right.Sql + ")",
                        TValueType::vtLogical};
            }
        }
        return left;
    }

    TValue ParsePrimary() {
        SkipBlanks();
        if (FPos >= FText.size()) {
            Fail("unexpected end");
        }
        const char c = FText[FPos];
        if (c == '(') {
            ++FPos;
            TValue inner = ParseOr();
            Expect(")");
            return {"(" + inner.Sql + ")", inner.Type};
        }
        if (c == '"' || c == '\'' || c == '[') {
            return Bind(std::string(ParseString()), TValueType::vtText);
        }
        if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
            if (Accept(".T.")) {
                return {"1", TValueType::vtLogical};
            }
            if (Accept(".F.")) {
                return {"0", TValueType::vtLogical};
            }
            return ParseNumber();
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            return ParseName();
        }
        Fail(std::string("unexpected \"") + c + "\"");
    }

    std::string_view ParseString() {
        const char open = FText[FPos];
        const char close = open == '[' ? ']' : open;
        const size_t end = FText.find(close, FPos + 1);
        if (end == std::string_view::npos) {
            Fail("unterminated string");
        }
        std::string_view text = FText.substr(FPos + 1, end - FPos - 1);
        FPos = end + 1;
        return text;
    }

    TValue ParseNumber() {
        const size_t start = FPos;
        if (FText[FPos] == '-' || FText[FPos] == '+') {
            ++FPos;
        }
        bool fraction = false;
        while (FPos < FText.size() && (std::isdigit(static_cast<unsigned char>(FText[FPos])) ||
                                       (FText[FPos] == '.' && !fraction))) {
            fraction = fraction || FText[FPos] == '.';
            ++FPos;
        }
        const std::string text(FText.substr(start, FPos - start));
        if (text.find_first_of("0123456789") == std::string::npos) {
            FPos = start;
            Fail("a number was expected");
        }
        if (fraction) {
            FParameters.emplace_back(std::stod(text));
        } else {
            long long value = 0;
            const char* first = text.data() + (text[0] == '+' ? 1 : 0);
            const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), value);
            if (ec != std::errc() || ptr != text.data() + text.size()) {
                FPos = start;
                Fail("number out of range");
            }
            FParameters.emplace_back(value);
        }
        return {"?", TValueType::vtNumber};
    }

    std::string_view ParseIdentifier() {
        SkipBlanks();
        const size_t start = FPos;
        while (FPos < FText.size() &&
               (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_')) {
            ++FPos;
        }
        if (start == FPos) {
            Fail("a name was expected");
        }
        return FText.substr(start, FPos - start);
    }

    TValue ParseName() {
        const size_t start = FPos;
        std::string_view name = ParseIdentifier();
        if (Accept("->")) {
            if (!EqualsIgnoringCase(name, FTable.Name)) {
                FPos = start;
                Fail("\"" + std::string(name) + "\" is not the table of this query");
            }
            name = ParseIdentifier();
        } else if (Accept("(")) {
            return ParseFunction(name, start);
        }
        const int index = FTable.FieldIndex(name);
        if (index < 0) {
            FPos = start;
            Fail("unknown field \"" + std::string(name) + "\"");
        }
        const TFieldDef& field = FTable.Fields[static_cast<size_t>(index)];
        if (field.Kind == TFieldKind::fkMemo) {
            FPos = start;
            Fail("memo field \"" + field.Name + "\" cannot be used in an expression");
        }
        const TValueType type = field.Kind == TFieldKind::fkNumeric ? TValueType::vtNumber
                                : field.Kind == TFieldKind::fkDate  ? TValueType::vtDate
                                                                    : TValueType::vtText;
        return {"\"" + field.Name + "\"", type};
    }

    TValue ParseFunction(std::string_view name, size_t start) {
        TValue argument = ParseOr();
        Expect(")");
        if (EqualsIgnoringCase(name, "STOD") && argument.Type == TValueType::vtText) {
            CheckDateLiteral();
            return {argument.Sql, TValueType::vtDate};
        }
        if (EqualsIgnoringCase(name, "DTOS") && argument.Type == TValueType::vtDate) {
            return {argument.Sql, TValueType::vtText};
        }
        if (EqualsIgnoringCase(name, "UPPER") && argument.Type == TValueType::vtText) {
            return {"upper(" + argument.Sql + ")", TValueType::vtText};
        }
        FPos = start;
        Fail("unknown function or wrong argument: \"" + std::string(name) + "\"");
    }

    // Dates are kept as "yyyymmdd"; a blank date ("") sorts before every other date.
    void CheckDateLiteral() {
        if (FParameters.empty() || !std::holds_alternative<std::string>(FParameters.back())) {
            return;
        }
        std::string& text = std::get<std::string>(FParameters.back());
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        const bool digits =
            text.size() == 8 && text.find_first_not_of("0123456789") == std::string::npos;
        if (!text.empty() && !digits) {
            Fail("STOD needs a date of eight digits");
        }
    }

    TValue Bind(std::string text, TValueType type) {
        // Character fields keep no trailing blanks, so neither does a literal compared with them.
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        FParameters.emplace_back(std::move(text));
        return {"?", type};
    }

    const TTableDef& FTable;
    std::string_view FText;
    size_t FPos = 0;
    std::vector<TSqlParameter> FParameters;
};

}  // namespace

TCompiledExpression CompileFilter(const TTableDef& table, std::string_view expression) {
    return TCompiler(table, expression).Compile(true);
}

TCompiledExpression CompileSort(const TTableDef& table, std::string_view expression) {
    return TCompiler(table, expression).Compile(false);
}

std::string DbaseStringLiteral(std::string_view text) {
    for (const auto& [open, close] : {std::pair{'"', '"'}, {'\'', '\''}, {'[', ']'}}) {
        if (text.find(close) == std::string_view::npos) {
            return open + std::string(text) + close;
        }
    }
    return {};
}
