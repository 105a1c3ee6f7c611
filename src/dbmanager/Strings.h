#pragma once
// Texts of the configuration store and manager that reach a database or a
// person.

namespace trovix::store::strings {

// "CharacterSet" of a new configuration.
inline constexpr const char* kFirebirdCharacterSet = "WIN1251";
inline constexpr const char* kOracleCharacterSet = "CL8MSWIN1251";

}  // namespace trovix::store::strings
