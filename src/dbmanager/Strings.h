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

namespace trovix::creators::strings {

// The collation of a new MS SQL Server database and the language setting
// its login's language follows.
inline constexpr const char* kMsSqlCollation = "Cyrillic_General_CI_AS";
inline constexpr const char* kLoginLanguageSetting = "Rus";

// Questions before something is dropped, and the failure of a creation.
inline constexpr const char* kWarningCaption = "Предупреждение";
inline constexpr const char* kAskDropDatabase = "При создании нового шаблона старая база будет удалена. Продолжить?";
inline constexpr const char* kAskDropUser =
    "Пользователь с таким именем уже существует. Он будет удалён и создан заново и потеряет все права, "
    "которые имел ранее. Продолжить?";
inline constexpr const char* kTemplateUnavailable = "База данных для нового шаблона недоступна.";
// The program log file's line (followed by the error's message).
inline constexpr const char* kTemplateErrorLogLine = "Template creation error ";

// Level words of the creation log (eight characters, right-aligned).
inline constexpr const char* kLevelWords[] = {" MESSAGE", "CRITICAL", "   ERROR", "   ALERT", " WARNING", "    INFO"};

// A template value refused before anything is sent: the row's name, then
// the reason, then what to do.
inline constexpr const char* kValueRefusedStart = "Значение «";
inline constexpr const char* kValueRefusedMiddle = "» шаблона нельзя использовать: ";
inline constexpr const char* kValueRefusedEnd = ". Исправьте значение и повторите создание.";
inline constexpr const char* kReasonEmpty = "значение пустое";
inline constexpr const char* kReasonLineBreak = "значение содержит символ NUL или перевод строки";
inline constexpr const char* kReasonWindowsLogin =
    "имя входа с обратной косой чертой означает учётную запись Windows, которой пароль не задаётся";
inline constexpr const char* kReasonFileName =
    "имя базы становится именем её файлов и не может содержать символы \\ / : * ? \" < > |";
inline constexpr const char* kReasonFirebirdUser =
    "в базе Firebird/InterBase диалекта 1 имя пользователя пишется без кавычек: только латинские буквы, "
    "цифры, _ и $, первой буквой";
inline constexpr const char* kReasonQuoteInPassword =
    "пароль не может содержать двойную кавычку (в базе Firebird/InterBase диалекта 1 и в Oracle её не записать)";

// Lines of the creation log.
inline constexpr const char* kLogConnecting = "Подключение к серверу от имени ";
inline constexpr const char* kLogStatement = "Выполняется: ";
inline constexpr const char* kLogDropDatabase = "Удаление старой базы данных";
inline constexpr const char* kLogCreateDatabase = "Создание базы данных";
inline constexpr const char* kLogDatabaseExists = "База данных уже существует.";
inline constexpr const char* kLogUserExists = "Пользователь уже существует.";
inline constexpr const char* kLogDropIgnored = "Не удалось удалить (продолжаем): ";
inline constexpr const char* kLogCreated = "База данных и пользователь созданы.";
inline constexpr const char* kLogSchemaStart = "Построение схемы базы данных библиотекой ";
inline constexpr const char* kLogSchemaDone = "Схема базы данных построена.";
// A schema the library could not complete: its result code follows, then
// the meaning.
inline constexpr const char* kLogSchemaIncomplete = "Схема базы данных не построена полностью, код результата ";
inline constexpr const char* kSchemaNoDatabase = ": библиотека не смогла открыть базу данных или прочитать её каталог.";
inline constexpr const char* kSchemaIncompleteObjects = ": часть объектов схемы не создана, причины выше в журнале.";
inline constexpr const char* kSchemaBadArguments = ": библиотека не приняла параметры конфигурации.";
inline constexpr const char* kSchemaOther = ": неизвестный результат библиотеки.";
inline constexpr const char* kSchemaAdvice = " Устраните причину и создайте базу заново.";

}  // namespace trovix::creators::strings
