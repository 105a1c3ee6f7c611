#pragma once
// Texts of the configuration store and manager that reach a database or a
// person.

namespace trovix::store::strings {

// "CharacterSet" of a new configuration.
inline constexpr const char* kFirebirdCharacterSet = "WIN1251";
inline constexpr const char* kOracleCharacterSet = "CL8MSWIN1251";

// The question before an imported alias replaces a configuration: the start,
// the name in double quotes, the end.
inline constexpr const char* kImportOverwriteStart = "Конфигурация с именем ";
inline constexpr const char* kImportOverwriteEnd = " уже существует.\rПерезаписать конфигурацию?";
inline constexpr const char* kImportOverwriteCaption = "Предупреждение";

}  // namespace trovix::store::strings
