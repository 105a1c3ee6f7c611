#pragma once
// Texts of the common layer that people see or that reach a database.

namespace trovix::strings {

// Character set every Oracle connection opened by configuration name uses.
inline constexpr const char* kOracleCharacterSet = "CL8MSWIN1251";

// Outcome of testing a configuration; each is followed by the name in double
// quotes and its ending.
inline constexpr const char* kCheckSucceededStart = "Соединение с базой данных для конфигурации ";
inline constexpr const char* kCheckSucceededEnd = " установлено!";
inline constexpr const char* kCheckFailedStart = "База данных для конфигурации ";
inline constexpr const char* kCheckFailedEnd = " не доступна.";
inline constexpr const char* kCheckSucceededCaption = "Сообщение";
inline constexpr const char* kCheckFailedCaption = "Ошибка";

// The wait window shown during a connection check (two lines).
inline constexpr const char* kWaitText = "Ожиданние ответа от сервера \nбазы данных";

// Names of the connections this layer creates.
inline constexpr const char* kCheckConnectionName = "check_db_state";

}  // namespace trovix::strings
