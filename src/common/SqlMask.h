#pragma once
// Keeping secrets out of the SQL trace: statements that create or change a
// user or login carry its password in the text, and parameters may carry
// one as a value. The trace writes "***" in their place; the statement sent
// to the server is never changed.

#include <string>
#include <string_view>

namespace trovix {

// The text with every password literal replaced by ***:
//   ... PASSWORD 'x'            (CREATE [OR ALTER] USER, ALTER USER)
//   ... PASSWORD = N'x'         (CREATE LOGIN / ALTER LOGIN ... WITH PASSWORD,
//   ... OLD_PASSWORD = 'x'       also a hashed 0x... value)
//   ... IDENTIFIED BY x         (bare, "quoted" or VALUES '...')
// String literals, quoted names and comments are otherwise left as they are.
std::string MaskSecrets(std::string_view sql);

// A parameter whose value must not be traced: its name contains "pass"
// (so "password" too), in any letter case.
bool IsSecretParamName(std::string_view name);

}  // namespace trovix
