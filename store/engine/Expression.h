// dBase filter and sort expressions, compiled to SQL over one table. Every literal becomes a
// bound parameter and every name must be a field of the table, so text that came from outside
// (a message-id, say) can never change what a query means.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Schema.h"

using TSqlParameter = std::variant<long long, double, std::string>;

struct TCompiledExpression {
    std::string Sql;  // with "?" placeholders, numbered in order of appearance
    std::vector<TSqlParameter> Parameters;
};

// A filter: must be a logical expression ("(GROUPNO=1).AND.(ARTICLENO=5)"). Raises EEngineError
// when it does not parse, names an unknown field, or compares values of different kinds.
TCompiledExpression CompileFilter(const TTableDef& table, std::string_view expression);

// A sort order: a value expression such as "ARTICLE->ARTICLENO".
TCompiledExpression CompileSort(const TTableDef& table, std::string_view expression);

// A dBase string literal holding text exactly, or an empty string when no delimiter can: the
// text holds a double quote, a single quote and a closing bracket all at once.
std::string DbaseStringLiteral(std::string_view text);
