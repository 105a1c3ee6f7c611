#pragma once
// Small lexical helpers for the SQL texts the driver rewrites.

#include <string>
#include <string_view>
#include <vector>

namespace trovix::db::firebird {

// The words (identifiers and keywords, upper-cased) outside string literals,
// quoted identifiers and comments, in order.
std::vector<std::string> SqlWords(std::string_view sql);
// "INSERT INTO t ... VALUES (...)" without a SELECT or RETURNING part: each
// execution adds exactly one row.
bool IsInsertValues(std::string_view sql);
// The text without trailing blanks and semicolons.
std::string_view StripTerminator(std::string_view sql);
// True when the text is a statement of that kind that the block can wrap.
bool StartsWithWord(std::string_view sql, std::string_view word);

}  // namespace trovix::db::firebird
