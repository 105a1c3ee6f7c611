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

// Why a name cannot be written into a statement (CanExpressName).
inline constexpr const char* kNameEmpty = "имя пустое";
inline constexpr const char* kNameControlChar = "имя содержит символ NUL или перевод строки";
inline constexpr const char* kNameNeedsQuotesDialectStart = "имя можно записать только в двойных кавычках, а в диалекте SQL ";
inline constexpr const char* kNameNeedsQuotesDialectEnd =
    " базы Firebird/InterBase имён в кавычках нет (нужна база и соединение диалекта 3)";
inline constexpr const char* kNameOracleQuote = "имя Oracle не может содержать двойную кавычку";
inline constexpr const char* kNameCannotBeWritten = "имя нельзя записать в SQL: ";

}  // namespace trovix::strings
