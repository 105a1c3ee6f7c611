#pragma once
// Texts of the windows: captions of the controls, hints, dialog titles and
// the few messages the windows show themselves. The texts of the run, the
// message catalogue and the program title live in transfer/Strings.h.

namespace trovix::app::strings {

// ------------------------------------------------------------- tool bar
inline constexpr const char* kConfigurations = "Конфигурации";
inline constexpr const char* kConfigurationsHint = "Конфигурации подключения к базам данных";
inline constexpr const char* kSourceLabel = "Откуда копировать:";
inline constexpr const char* kTargetLabel = "Куда копировать:";
inline constexpr const char* kAskPassword = "Ввод пароля";
inline constexpr const char* kOpen = "Открыть";
inline constexpr const char* kOpenSourceHint = "Открыть БД-источник";
inline constexpr const char* kOpenTargetHint = "Открыть БД-приемник";
inline constexpr const char* kStart = "Старт";
inline constexpr const char* kStartHint = "Перенести отмеченные таблицы";
inline constexpr const char* kRestart = "Рестарт";
inline constexpr const char* kRestartHint = "Отключиться от обеих баз";

// ------------------------------------------------- page "Таблицы и данные"
inline constexpr const char* kMainSheet = "Таблицы и данные";
inline constexpr const char* kSecondSheet = "Параметры";
inline constexpr const char* kTableListCaption = "Список таблиц БД-источника";
inline constexpr const char* kCheckAll = "Выделить все";
inline constexpr const char* kUnCheckAll = "Отменить все";

// ----------------------------------------------------------- bottom pane
inline constexpr const char* kTargetDataHeading = "Данные таблицы-приемника";
inline constexpr const char* kProcessHeading = "Информация о процессе копирования данных";
inline constexpr const char* kClearHint = "Очистить";
inline constexpr const char* kStopHint = "Приостановить вывод";
inline constexpr const char* kSaveHint = "Сохранить";
inline constexpr const char* kSaveFilter = "Текстовые файлы (*.txt)";
inline constexpr const char* kSaveDefaultName = "Log.txt";

// ------------------------------------------------------ page "Параметры"
inline constexpr const char* kInfoCBox = "Отображать данные о процессе переноса";
inline constexpr const char* kThreadCBox = "Переносить данные в отдельном потоке";
inline constexpr const char* kClearCBox = "Запрос на очистку таблицы-приемника";
inline constexpr const char* kLogCBox = "Вести LOG-файл";
inline constexpr const char* kFileName = "Имя файла";
inline constexpr const char* kAppendToFile = "Добавлять в файл";
inline constexpr const char* kRewriteFile = "Перезаписывать";
inline constexpr const char* kSaveCBox = "Сохранять изображения в файл";
inline constexpr const char* kJpegFormat = "В формате JPEG";
inline constexpr const char* kBmpFormat = "В формате BMP";
inline constexpr const char* kTransParams = "Параметры транзакции";
inline constexpr const char* kPerRecord = "На каждую запись в отдельности";
inline constexpr const char* kPerTable = "На таблицу";
inline constexpr const char* kScriptCBox = "Выгружать данные в виде скрипта";
inline constexpr const char* kTriggers = "Триггеры";
inline constexpr const char* kIndexes = "Индексы";
inline constexpr const char* kGenerators = "Генераторы/Сиквенсы";
inline constexpr const char* kData = "Данные";
inline constexpr const char* kFilePerTable = "Отдельный файл для каждой таблицы";
inline constexpr const char* kOneFile = "В один файл";

// ------------------------------------------------------ message boxes
inline constexpr const char* kError = "Ошибка";
inline constexpr const char* kChooseAlias = "Необходимо выбрать Alias";
inline constexpr const char* kButtonOk = "ОК";
inline constexpr const char* kButtonCancel = "Отмена";
inline constexpr const char* kButtonYes = "Да";
inline constexpr const char* kButtonNo = "Нет";
inline constexpr const char* kButtonNoToAll = "Нет для всех";
inline constexpr const char* kButtonYesToAll = "Да для всех";
inline constexpr const char* kConfirmation = "Подтверждение";
inline constexpr const char* kClearTableRows = "Таблица %1, записей в ней: %2";
inline constexpr const char* kClearTable = "Таблица %1";
inline constexpr const char* kManagerUnavailable =
    "Окно конфигураций не входит в эту версию программы.\n\n"
    "Конфигурации подключения создаются и меняются командой trovix-cli config "
    "(list, show, set, delete, test). Списки баз обновятся, когда вы закроете это сообщение.";

// Files that cannot be read at start. %1 the file, %2 the line, %3 what is
// wrong there.
inline constexpr const char* kRegistryDamagedLine =
    "Файл конфигураций подключения %1 повреждён: строка %2 (%3).\n\n"
    "Программа запущена без сохранённых конфигураций и не будет изменять этот файл. "
    "Исправьте или удалите эту строку (или переименуйте файл, чтобы начать с пустого списка) "
    "и запустите программу снова.";
inline constexpr const char* kRegistryUnreadable =
    "Файл конфигураций подключения %1 не читается (%2).\n\n"
    "Программа запущена без сохранённых конфигураций и не будет изменять этот файл. "
    "Проверьте права доступа к файлу и запустите программу снова.";
inline constexpr const char* kRegistryOutOfUse =
    "файл конфигураций %1 не прочитан при запуске программы и не изменяется";
inline constexpr const char* kSettingsDamaged =
    "Файл настроек %1 повреждён: строка %2 не является текстом UTF-8.\n\n"
    "Прочитанные параметры применены, остальные взяты по умолчанию. При закрытии программа "
    "не будет записывать этот файл. Исправьте или удалите эту строку (или весь файл), "
    "чтобы параметры снова сохранялись.";
inline constexpr const char* kProgramSettingsDamaged =
    "Файл настроек программы %1: строка %2 не имеет вида «имя=значение» и пропущена.\n\n"
    "Исправьте или удалите эту строку.";

inline constexpr const char* kNoSuchConfiguration = "Конфигурация не найдена: ";
inline constexpr const char* kSaveFailed = "Не удалось сохранить файл ";

// ------------------------------------------------------------ log-in
inline constexpr const char* kLoginTitle = "Ввод пароля";
inline constexpr const char* kLoginPrompt = "Подключение к базе данных %1";
inline constexpr const char* kLoginUser = "Пользователь:";
inline constexpr const char* kLoginPassword = "Пароль:";

// ------------------------------------------------------------ run end
// %1 copied, %2 copied with errors, %3 not copied, %4 passed over, %5 rows,
// %6 the time as hh:mm:ss.
inline constexpr const char* kRunSummary =
    "Перенос завершён. Таблиц перенесено: %1, с ошибками: %2, не перенесено: %3, пропущено: %4. "
    "Записей перенесено: %5. Время: %6.";

// ---------------------------------------------------- progress window
inline constexpr const char* kProgressLabel2 = "Идет процесс копирования данных.";
inline constexpr const char* kProgressLabel1 = "Подождите, пожалуйста...";
inline constexpr const char* kProgressStop = "Прервать";
inline constexpr const char* kProgressSql = "SQL";

// ------------------------------------------------------- command line
inline constexpr const char* kUsage =
    "Использование: trovix [--source КОНФИГУРАЦИЯ] [--target КОНФИГУРАЦИЯ] [--automate ФАЙЛ]\n"
    "  --source, --target  выбрать конфигурации источника и приемника и открыть их при старте\n"
    "  --automate ФАЙЛ     выполнить шаги сценария (снимки окон для документации)\n";
inline constexpr const char* kValueMissing = ": не задано значение";
inline constexpr const char* kUnknownArgument = "неизвестный параметр: ";

// The template dialog of the database creation, its server list and the
// creation log window.
inline constexpr const char* kTemplateTitle = "Параметры шаблона";
inline constexpr const char* kTemplateParam = "Параметр";
inline constexpr const char* kTemplateValue = "Значение";
inline constexpr const char* kServerListTitle = "Список серверов";
inline constexpr const char* kServerListOk = "OK";
inline constexpr const char* kLogTitle = "Лог";
inline constexpr const char* kLogClose = "Закрыть";
inline constexpr const char* kLogSave = "Сохранить";
inline constexpr const char* kLogSaveTitle = "Сохранить лог";
inline constexpr const char* kLogSaveFilter = "log text (*.txt)";
inline constexpr const char* kLogSaveFile = "log.txt";
inline constexpr const char* kLogSaveFailed = "Не удалось записать лог в файл ";
inline constexpr const char* kLogSaveFailedAdvice = ". Выберите другую папку или имя файла.";
// Firebird protocols offered for "Protocol".
inline constexpr const char* kTemplateProtocols[] = {"Local", "NetBEUI", "SPX", "TCPIP"};
// A creation whose database exists but whose schema is not complete.
inline constexpr const char* kSchemaNotCompleteStart = "База данных создана, но её схема не завершена.\n";

}  // namespace trovix::app::strings
