#pragma once
// Which generator a Firebird/InterBase trigger takes its numbers from, found
// by reading the trigger's PSQL text as SQL tokens. The transfer refreshes
// exactly the generators found here, so a call that is missed leaves the
// target's generator behind the copied keys, and a name read wrong makes the
// refresh fail.
//
// Pure functions of their text; safe on any thread.

#include <optional>
#include <string>
#include <string_view>

namespace trovix {

// The generator of the last number call in the trigger text, in text order:
// GEN_ID ( name , step ) or NEXT VALUE FOR name, with any blanks, line breaks
// and comments between the tokens. Comments ("/* */", "--") and string
// literals ('...', q'{...}') are passed over, and only whole identifiers
// count (LAST_GEN_ID is not GEN_ID). An unquoted name comes upper-cased, as
// the server stores it; a quoted name comes exactly as written inside its
// quotes, a doubled quote standing for one, without the quotes themselves.
// nullopt when the text calls no generator.
std::optional<std::string> FbGeneratorOfSource(std::string_view triggerSource);

}  // namespace trovix
