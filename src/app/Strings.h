/*
 * Holds the Russian texts of the app windows as UTF-8 literals, grouped by the window or step that
 * shows them. Callers wrap them with QString::fromUtf8 and fill the numbered %1, %2 placeholders
 * with QString::arg. Texts without placeholders may instead be joined to other text, as the
 * command-line parser does with kValueMissing and kUnknownArgument.
 */
#pragma once
// Texts of the windows: captions of the controls, hints, dialog titles and
// the few messages the windows show themselves. The texts of the run, the
// message catalogue and the program title live in transfer/Strings.h.

namespace trovix::app::strings {

// ------------------------------------------------------------- tool bar
inline constexpr const char* kConfigurations = "Конфигурации";
// The hint reads "connection configurations of the databases". The two labels that follow head the
// source choice ("copy from") and the target choice ("copy to").
inline constexpr const char* kConfigurationsHint = "Конфигурации подключения к базам данных";
inline constexpr const char* kSourceLabel = "Откуда копировать:";
inline constexpr const char* kTargetLabel = "Куда копировать:";
// The title of the password prompt opened from the tool bar.
inline constexpr const char* kAskPassword = "Ввод пароля";
inline constexpr const char* kOpen = "Открыть";
// The hints of the two Open buttons name the source database and the target database in turn.
inline constexpr const char* kOpenSourceHint = "Открыть БД-источник";
inline constexpr const char* kOpenTargetHint = "Открыть БД-приемник";
// "Старт" carries over the checked tables. "Рестарт" disconnects from both databases, as its hint
// says.
inline constexpr const char* kStart = "Старт";
inline constexpr const char* kStartHint = "Перенести отмеченные таблицы";
inline constexpr const char* kRestart = "Рестарт";
inline constexpr const char* kRestartHint = "Отключиться от обеих баз";

// ------------------------------------------------- page "Таблицы и данные"
inline constexpr const char* kMainSheet = "Таблицы и данные";
// The caption of the second page, the transfer parameters.
inline constexpr const char* kSecondSheet = "Параметры";
// The page with the plan of a run.
inline constexpr const char* kPlanSheet = "План";
// The plan button. Its hint says it shows what carrying over the checked tables would do, without
// changing anything in either database.
inline constexpr const char* kMakePlan = "Составить план";
inline constexpr const char* kMakePlanHint =
    "Показать, что сделает перенос отмеченных таблиц, ничего не меняя в базах";
// Notices of the plan page, in order: open both the source and the target, because the plan is
// read from both; check the tables to carry over; the plan is being read; the plan was not read.
inline constexpr const char* kPlanNeedsBoth = "Откройте источник и приёмник: план читается из обеих баз.";
inline constexpr const char* kPlanNeedsTables = "Отметьте таблицы, которые нужно перенести.";
inline constexpr const char* kPlanReading = "План читается из баз...";
inline constexpr const char* kPlanFailed = "План не прочитан";
// The table list is captioned as the source database's tables. The two buttons check every table
// and clear every check.
inline constexpr const char* kTableListCaption = "Список таблиц БД-источника";
inline constexpr const char* kCheckAll = "Выделить все";
inline constexpr const char* kUnCheckAll = "Отменить все";

// ----------------------------------------------------------- bottom pane
inline constexpr const char* kTargetDataHeading = "Данные таблицы-приемника";
// The heading over the process log in the bottom pane; the heading above it covers the target
// table's data.
inline constexpr const char* kProcessHeading = "Информация о процессе копирования данных";
// Tool hints of the log pane: clear the log, pause its output, and save it.
inline constexpr const char* kClearHint = "Очистить";
inline constexpr const char* kStopHint = "Приостановить вывод";
inline constexpr const char* kSaveHint = "Сохранить";
// The save dialog offers text files and proposes the name Log.txt.
inline constexpr const char* kSaveFilter = "Текстовые файлы (*.txt)";
inline constexpr const char* kSaveDefaultName = "Log.txt";

// ------------------------------------------------------ page "Параметры"
inline constexpr const char* kInfoCBox = "Отображать данные о процессе переноса";
// Options: run the transfer in a separate thread, and ask before a target table is cleared. The
// one above shows data about the transfer process.
inline constexpr const char* kThreadCBox = "Переносить данные в отдельном потоке";
inline constexpr const char* kClearCBox = "Запрос на очистку таблицы-приемника";
// The fast-load caption states its risk itself. The hint says that for a Firebird target, forced
// writes are off during the transfer and on again after it, and a machine crash meanwhile may
// damage the target.
inline constexpr const char* kFastLoadCBox = "Быстрая загрузка (риск: без принудительной записи на диск)";
inline constexpr const char* kFastLoadHint =
    "Для приёмника Firebird на время переноса отключается принудительная запись на диск и после него "
    "включается снова. Сбой машины во время переноса может повредить базу приёмника.";
// Allowing rounding carries over tables whose target column would round values: fewer decimals,
// DOUBLE into FLOAT or REAL, or fractions into an integer column. The log line says what is
// rounded. Unchecked, such tables are not carried over.
inline constexpr const char* kRoundCBox = "Разрешить округление";
inline constexpr const char* kRoundHint =
    "Переносить таблицы, в которых приёмник округлил бы значения столбца (меньше знаков после запятой, DOUBLE в "
    "FLOAT или REAL, дробные значения в целый столбец); в протоколе строка говорит, что округляется. Без отметки "
    "такие таблицы не переносятся.";
// The number of tables carried over at once, each over its own source and target connections.
// Tables linked by foreign keys go together, and 1 means one at a time.
inline constexpr const char* kParallelSpin = "Таблиц одновременно";
inline constexpr const char* kParallelHint =
    "Сколько таблиц переносится одновременно, каждая по своим подключениям к источнику и приёмнику "
    "(таблицы, связанные внешними ключами, переносятся вместе). 1 - по одной.";
// Log file options: keep a log file, its file name, and whether to append to the file or rewrite
// it.
inline constexpr const char* kLogCBox = "Вести LOG-файл";
inline constexpr const char* kFileName = "Имя файла";
inline constexpr const char* kAppendToFile = "Добавлять в файл";
inline constexpr const char* kRewriteFile = "Перезаписывать";
// Saving images to a file, in JPEG or BMP format.
inline constexpr const char* kSaveCBox = "Сохранять изображения в файл";
inline constexpr const char* kJpegFormat = "В формате JPEG";
inline constexpr const char* kBmpFormat = "В формате BMP";
// Transaction parameters: one transaction per record, or one per table.
inline constexpr const char* kTransParams = "Параметры транзакции";
inline constexpr const char* kPerRecord = "На каждую запись в отдельности";
inline constexpr const char* kPerTable = "На таблицу";
// Unloading data as a script: which parts go in (triggers, indexes, generators/sequences, data),
// and whether to use one file per table or a single file.
inline constexpr const char* kScriptCBox = "Выгружать данные в виде скрипта";
inline constexpr const char* kTriggers = "Триггеры";
inline constexpr const char* kIndexes = "Индексы";
inline constexpr const char* kGenerators = "Генераторы/Сиквенсы";
inline constexpr const char* kData = "Данные";
inline constexpr const char* kFilePerTable = "Отдельный файл для каждой таблицы";
inline constexpr const char* kOneFile = "В один файл";

// ------------------------------------------------------ message boxes
inline constexpr const char* kError = "Ошибка";
// Tells the operator that an alias must be chosen.
inline constexpr const char* kChooseAlias = "Необходимо выбрать Alias";
inline constexpr const char* kButtonOk = "ОК";
inline constexpr const char* kButtonCancel = "Отмена";
inline constexpr const char* kButtonYes = "Да";
inline constexpr const char* kButtonNo = "Нет";
// The "No to all" and "Yes to all" buttons, used with the clearing confirmation below.
inline constexpr const char* kButtonNoToAll = "Нет для всех";
inline constexpr const char* kButtonYesToAll = "Да для всех";
inline constexpr const char* kConfirmation = "Подтверждение";
// %1 the table, %2 its row count. kClearTable is the same question without the count.
inline constexpr const char* kClearTableRows = "Таблица %1, записей в ней: %2";
inline constexpr const char* kClearTable = "Таблица %1";

// Files that cannot be read at start. %1 the file, %2 the line, %3 what is
// wrong there.
inline constexpr const char* kRegistryDamagedLine =
    "Файл конфигураций подключения %1 повреждён: строка %2 (%3).\n\n"
    "Программа запущена без сохранённых конфигураций и не будет изменять этот файл. "
    "Исправьте или удалите эту строку (или переименуйте файл, чтобы начать с пустого списка) "
    "и запустите программу снова.";
// %1 the file, %2 the exception text, as filled by CheckFilesAtStart. It says the program started
// without stored configurations, will not change the file, and the access rights should be
// checked.
inline constexpr const char* kRegistryUnreadable =
    "Файл конфигураций подключения %1 не читается (%2).\n\n"
    "Программа запущена без сохранённых конфигураций и не будет изменять этот файл. "
    "Проверьте права доступа к файлу и запустите программу снова.";
// %1 the file. CheckFilesAtStart passes the filled text to PutRegistryFileOutOfUse as the reason
// the file is not read or changed.
inline constexpr const char* kRegistryOutOfUse =
    "файл конфигураций %1 не прочитан при запуске программы и не изменяется";
// %1 the file, %2 a line that is not UTF-8 text. The parameters read are applied, the rest take
// defaults, and the file is not written on close.
inline constexpr const char* kSettingsDamaged =
    "Файл настроек %1 повреждён: строка %2 не является текстом UTF-8.\n\n"
    "Прочитанные параметры применены, остальные взяты по умолчанию. При закрытии программа "
    "не будет записывать этот файл. Исправьте или удалите эту строку (или весь файл), "
    "чтобы параметры снова сохранялись.";
// %1 the file, %2 a line not of the form name=value, which is skipped. CheckFilesAtStart fills it
// from ProgramSettingsDamage.
inline constexpr const char* kProgramSettingsDamaged =
    "Файл настроек программы %1: строка %2 не имеет вида «имя=значение» и пропущена.\n\n"
    "Исправьте или удалите эту строку.";

// Both end in a space or a colon and a space, so a name or path can be appended directly.
inline constexpr const char* kNoSuchConfiguration = "Конфигурация не найдена: ";
// Failure to save a file; the file's name follows the trailing space.
inline constexpr const char* kSaveFailed = "Не удалось сохранить файл ";

// ------------------------------------------------ configuration manager
inline constexpr const char* kManagerCaption = "Настройка подключений к базам данных";
// The roots of the configuration tree, one for each database system.
inline constexpr const char* kRootFirebird = "Firebird";
inline constexpr const char* kRootMsSql = "MS SQL";
inline constexpr const char* kRootOracle = "Oracle";
// The column headers of the parameter grid, followed by the button that adds extra parameters.
inline constexpr const char* kGridParam = "Параметр";
inline constexpr const char* kGridValue = "Значение";
inline constexpr const char* kAddParamsButton = "Добавить дополнительные параметры";
// Menu captions of the configuration manager: exit, configurations, parameters, database.
inline constexpr const char* kExit = "Выход";
inline constexpr const char* kMenuConfigurations = "Конфигурации";
inline constexpr const char* kMenuParams = "Параметры";
inline constexpr const char* kMenuDatabase = "База данных";
// Each action has a short caption and a longer hint: add, delete, rename, save, and cancel the
// changes of a configuration.
inline constexpr const char* kActAdd = "Добавить";
inline constexpr const char* kActAddHint = "Добавить конфигурацию";
inline constexpr const char* kActDelete = "Удалить";
inline constexpr const char* kActDeleteHint = "Удалить конфигурацию";
inline constexpr const char* kActRename = "Переименовать";
inline constexpr const char* kActRenameHint = "Изменить название конфигурации";
inline constexpr const char* kActSave = "Сохранить";
inline constexpr const char* kActSaveHint = "Сохранить настройки";
inline constexpr const char* kActCancel = "Отмена";
inline constexpr const char* kActCancelHint = "Отменить изменения";
// Further actions: check the connection to the database, and add a connection parameter for the
// database.
inline constexpr const char* kActCheckDB = "Проверка связи с БД";
inline constexpr const char* kActCheckDBHint = "Проверка связи  с базой данных";
inline constexpr const char* kActAddSettings = "Добавить параметр";
inline constexpr const char* kActAddSettingsHint = "Добавить параметр подключения для базы данных";
// ODBC connection, the ODBC helper, import from BDE settings, and the MSSQL template menu with its
// two items: an empty template or a new database.
inline constexpr const char* kActODBCCheck = "ODBC подключение";
inline constexpr const char* kActWizard = "Помощник ODBC";
inline constexpr const char* kActImport = "Импорт настроек из BDE";
inline constexpr const char* kActTemplateCreate = "Создать шаблон MSSQL";
inline constexpr const char* kMniCreateMSDB = "Создать пустой шаблон";
inline constexpr const char* kMniCreateNewMSDB = "Создать новую базу";
// Questions asked before a new or changed configuration is left. kAskDelete ends in a space, and
// the configuration's name follows it.
inline constexpr const char* kAskSaveNew = "Сохранить конфигурацию?";
inline constexpr const char* kAskSaveChanged = "Конфигурация изменилась. Сохранить?";
inline constexpr const char* kAskDelete = "Удалить конфигурацию ";
inline constexpr const char* kWarning = "Предупреждение";
inline constexpr const char* kMessage = "Сообщение";
// Rename refusals: the name is already taken, or the name lacks a visible character.
inline constexpr const char* kNameTaken = "Конфигурация с таким названием уже существует";
inline constexpr const char* kNameEmpty =
    "Название конфигурации не может быть пустым. Введите название хотя бы из одного видимого знака.";
// Captions of the rename dialog and the extra-parameters dialog, and the apply and choose buttons.
inline constexpr const char* kRenameLabel = "Название";
inline constexpr const char* kRenameCaption = "Изменить название конфигурации";
inline constexpr const char* kApply = "Применить";
inline constexpr const char* kAddParamsCaption = "Доп. парметры";
inline constexpr const char* kChoose = "Выбрать";
// Each pair wraps the configuration's name. The first reports that the connection was set up, and
// the second that the database is not reachable.
inline constexpr const char* kConnectionOk = "Соединение с базой данных для конфигурации ";
inline constexpr const char* kConnectionOkTail = " установлено!";
inline constexpr const char* kConnectionFailed = "База данных для конфигурации ";
inline constexpr const char* kConnectionFailedTail = " не доступна.";
// The two lines of the wait window, waiting for the database server's answer, and its button that
// stops waiting.
inline constexpr const char* kWaitLine1 = "Ожиданние ответа от сервера ";
inline constexpr const char* kWaitLine2 = "базы данных";
inline constexpr const char* kWaitCancel = "Прервать ожидание";
// Shown when a new connection check is asked for while the previous one has not finished; it
// advises waiting a few seconds.
inline constexpr const char* kCheckStillRunning =
    "Предыдущая проверка связи ещё не завершилась: сервер пока не ответил. "
    "Подождите несколько секунд и проверьте связь снова.";
// %1 the configuration, %2 why.
inline constexpr const char* kSaveAliasFailed =
    "Не удалось сохранить конфигурацию \"%1\": %2\n\nИзменения остались в окне; исправьте их и сохраните снова.";
// %1 the configuration, %2 why it could not be deleted.
inline constexpr const char* kDeleteAliasFailed =
    "Не удалось удалить конфигурацию \"%1\": %2";
// %1 why. It says the list is shown up to the damaged configuration, and how to remove or repair
// that configuration.
inline constexpr const char* kFillFailed =
    "Не удалось прочитать сохранённые конфигурации: %1\n\n"
    "Список показан до повреждённой конфигурации. Удалите её (или исправьте командой trovix-cli config) "
    "и откройте окно снова.";
inline constexpr const char* kDatabaseFileTitle = "База данных Firebird";
// A Qt file-dialog filter: Firebird database extensions first, then all files, separated by ";;".
inline constexpr const char* kDatabaseFileFilter = "Базы данных Firebird (*.fdb *.gdb *.ib);;Все файлы (*)";
// Shown when the ODBC helper is asked for in a build without unixODBC support.
inline constexpr const char* kNoOdbc =
    "Помощник ODBC недоступен: программа собрана без поддержки ODBC (unixODBC).";

// ------------------------------------------------------------ ODBC helper
inline constexpr const char* kWizardCaption = "Помощник ODBC";
// Labels of the ODBC helper: a data source or a driver, the server, database, user and password
// fields, and the resulting connection string.
inline constexpr const char* kWizardUseDsn = "Источник данных (DSN)";
inline constexpr const char* kWizardUseDriver = "Драйвер ODBC";
inline constexpr const char* kWizardServer = "Сервер:";
inline constexpr const char* kWizardDatabase = "База данных:";
inline constexpr const char* kWizardUser = "Пользователь:";
inline constexpr const char* kWizardPassword = "Пароль:";
inline constexpr const char* kWizardResult = "Строка подключения:";
// The driver list is empty, and a driver package must be installed before the helper is opened
// again.
inline constexpr const char* kWizardNoDrivers =
    "Драйверы ODBC не установлены (список драйверов unixODBC пуст). Установите драйвер "
    "(например, пакет tdsodbc для MS SQL Server) и откройте помощник снова.";
inline constexpr const char* kWizardNoSources = "Источники данных ODBC не настроены (odbc.ini).";
// %1 the files read.
inline constexpr const char* kWizardNoServers =
    "Список серверов MS SQL недоступен: драйвер FreeTDS не умеет искать серверы в сети, а в "
    "файлах настроек FreeTDS (%1) и в сохранённых конфигурациях серверы не названы. "
    "Введите имя сервера вручную (сервер, сервер,порт или сервер\\экземпляр).";
// The note above a server list collected from the FreeTDS settings and stored configurations.
inline constexpr const char* kWizardServersFrom =
    "Серверы из настроек FreeTDS и сохранённых конфигураций; FreeTDS не ищет серверы в сети.";
// %1 why the ODBC driver list could not be read.
inline constexpr const char* kWizardListFailed = "Не удалось получить список драйверов ODBC: %1";
// Shown when neither a data source nor a driver is selected.
inline constexpr const char* kWizardChooseSomething =
    "Выберите источник данных или драйвер ODBC.";

// ------------------------------------------------- opening failures
// %1 the configuration, %2 the database system's own message.
inline constexpr const char* kOpenMissingFile =
    "Не удалось открыть базу данных конфигурации \"%1\": файл базы данных не найден или недоступен.\n\n%2\n\n"
    "Проверьте путь к файлу (параметр Database) в окне «Конфигурации».";
// %1 the configuration, %2 the database system's message. The text ends with a question asking
// whether to enter the password again.
inline constexpr const char* kOpenWrongPassword =
    "Не удалось подключиться к базе данных конфигурации \"%1\": неверное имя пользователя или пароль.\n\n%2\n\n"
    "Ввести пароль заново?";
// The server does not answer. It advises checking that the server runs and is reachable, and
// checking the server name.
inline constexpr const char* kOpenServerDown =
    "Не удалось подключиться к серверу базы данных конфигурации \"%1\": сервер не отвечает.\n\n%2\n\n"
    "Проверьте, что сервер запущен и доступен по сети, и имя сервера в окне «Конфигурации».";
// Only %1 is used. The database was not opened because the password entry was cancelled.
inline constexpr const char* kOpenLoginCancelled =
    "База данных конфигурации \"%1\" не открыта: ввод пароля отменён.";
// The general opening failure, used when none of the specific texts above applies.
inline constexpr const char* kOpenFailed =
    "Не удалось открыть базу данных конфигурации \"%1\".\n\n%2\n\n"
    "Проверьте параметры конфигурации в окне «Конфигурации» и доступность базы данных.";
// %1 the configuration, %2 what is wrong.
inline constexpr const char* kOpenDamaged =
    "Сохранённая конфигурация \"%1\" повреждена и не может быть прочитана.\n\n%2\n\n"
    "Удалить её? Затем создайте конфигурацию заново в окне «Конфигурации».";

// ------------------------------------------------------------ log-in
inline constexpr const char* kLoginTitle = "Ввод пароля";
// The log-in prompt: %1 is named in "connecting to database %1", above the user and password
// fields.
inline constexpr const char* kLoginPrompt = "Подключение к базе данных %1";
inline constexpr const char* kLoginUser = "Пользователь:";
inline constexpr const char* kLoginPassword = "Пароль:";

// ---------------------------------------------- import of older settings
inline constexpr const char* kImportCaption = "Импорт";
// BDE import failed; check IDAPI32.CFG and its access rights. The text ends with a newline.
inline constexpr const char* kImportFailed =
    "Не удалось импортировать настройки BDE. Проверьте файл IDAPI32.CFG и права на него.\n";
// The label above the list of BDE aliases, and the import button.
inline constexpr const char* kImportAliasesLabel = "BDE Database Aliases";
inline constexpr const char* kImportButton = "Импорт";

// ------------------------------------------------------------ run end
// %1 copied, %2 copied with errors, %3 not copied, %4 passed over, %5 rows,
// %6 the time as hh:mm:ss.
inline constexpr const char* kRunSummary =
    "Перенос завершён. Таблиц перенесено: %1, с ошибками: %2, не перенесено: %3, пропущено: %4. "
    "Записей перенесено: %5. Время: %6.";

// ---------------------------------------------------- progress window
inline constexpr const char* kProgressLabel2 = "Идет процесс копирования данных.";
// The progress window's two label lines (copying is under way; please wait), its stop button, and
// an "SQL" caption.
inline constexpr const char* kProgressLabel1 = "Подождите, пожалуйста...";
inline constexpr const char* kProgressStop = "Прервать";
inline constexpr const char* kProgressSql = "SQL";

// ------------------------------------------------------- command line
inline constexpr const char* kUsage =
    "Использование: trovix [--source КОНФИГУРАЦИЯ] [--target КОНФИГУРАЦИЯ] [--automate ФАЙЛ]\n"
    "  --source, --target  выбрать конфигурации источника и приемника и открыть их при старте\n"
    "  --automate ФАЙЛ     выполнить шаги сценария (снимки окон для документации)\n";
// ParseStartOptions appends this to the option's name, giving for example "--source: не задано
// значение".
inline constexpr const char* kValueMissing = ": не задано значение";
// ParseStartOptions puts the unknown argument after this text.
inline constexpr const char* kUnknownArgument = "неизвестный параметр: ";

// The template dialog of the database creation, its server list and the
// creation log window.
inline constexpr const char* kTemplateTitle = "Параметры шаблона";
// Column headers of the template dialog, then the title and OK button of the server list.
inline constexpr const char* kTemplateParam = "Параметр";
inline constexpr const char* kTemplateValue = "Значение";
inline constexpr const char* kServerListTitle = "Список серверов";
inline constexpr const char* kServerListOk = "OK";
// The creation log window: its title, close and save buttons, and the save dialog's title, filter
// and proposed file name.
inline constexpr const char* kLogTitle = "Лог";
inline constexpr const char* kLogClose = "Закрыть";
inline constexpr const char* kLogSave = "Сохранить";
inline constexpr const char* kLogSaveTitle = "Сохранить лог";
inline constexpr const char* kLogSaveFilter = "log text (*.txt)";
inline constexpr const char* kLogSaveFile = "log.txt";
// The file name goes between these two texts, and the second advises another folder or name.
inline constexpr const char* kLogSaveFailed = "Не удалось записать лог в файл ";
inline constexpr const char* kLogSaveFailedAdvice = ". Выберите другую папку или имя файла.";
// Firebird protocols offered for "Protocol".
inline constexpr const char* kTemplateProtocols[] = {"Local", "NetBEUI", "SPX", "TCPIP"};
// A creation whose database exists but whose schema is not complete.
inline constexpr const char* kSchemaNotCompleteStart = "База данных создана, но её схема не завершена.\n";

}  // namespace trovix::app::strings
