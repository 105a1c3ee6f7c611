#pragma once
// The texts of the transfer engine and of the reporting shared by the main
// window and the command line: log lines, error labels, questions, message
// boxes and the table report. They are used exactly as written here; texts
// with "%s" / "%d" are formats filled by Format() (Report.h).

namespace trovix::strings {

// ---------------------------------------------------------------- the run
inline constexpr const char* kCopyingData = "Копирование данных";
inline constexpr const char* kStatusFormat = "%s %d/%d";          // "Копирование данных 3/10"
inline constexpr const char* kPercentFormat = "%s %d/%d %d%%";    // "Копирование данных 3/10 45%"
inline constexpr const char* kRunStoppedByUser = "Перенос прерван пользователем.";
inline constexpr const char* kSourceTableEmpty = "В таблице %s нет записей - нечего переносить.";  // 64303

// Tables side by side (TTransferOptions::ParallelTables): the number of
// tables copied at once; why the run copies one table after another after all.
inline constexpr const char* kParallelStarts =
    "Таблицы переносятся параллельно: до %s одновременно, у каждой свои подключения к источнику и приёмнику.";
inline constexpr const char* kParallelScripts =
    "Скрипты пишутся таблица за таблицей: таблицы переносятся по одной.";
inline constexpr const char* kParallelUnthreaded =
    "Перенос идёт не в отдельном потоке: таблицы переносятся по одной.";
inline constexpr const char* kParallelFewer =
    "Дополнительные подключения не открылись: таблиц одновременно не более %s.";

// Error labels of the run.
inline constexpr const char* kLabelParallelConnection = "ParallelConnection";
inline constexpr const char* kLabelExecute = "Execute";
inline constexpr const char* kLabelStartUpload = "StartUpload";

// ---------------------------------------------------------- table copy
inline constexpr const char* kCannotCopyTable = "Не могу перенести таблицу ";
inline constexpr const char* kSourceDiffers = ": источник отличается от приёмника.";
inline constexpr const char* kTableMissing = ": отсутствует таблица.";
// A name of the table's copy that cannot be written into SQL: the name, the
// side (kOfSource / kOfTarget) and the reason.
inline constexpr const char* kNameRefusedFormat = ": имя \"%s\" нельзя записать в SQL %s: %s.";
// The first column that keeps a target table from taking the source's rows:
// the source's column and the target's name for it; then with both types.
inline constexpr const char* kColumnNotInTarget = ": для столбца %s источника в приёмнике нет столбца %s.";
inline constexpr const char* kColumnTypesDiffer =
    ": столбец %s источника (%s) не совместим со столбцом %s приёмника (%s).";
// A column whose values the target would round: the source column and its
// type, the target column and its type, what becomes of the values.
inline constexpr const char* kColumnWouldRound =
    ": столбец %s источника (%s) в столбце %s приёмника (%s) изменился бы без ошибки: %s. Если это допустимо, "
    "разрешите округление (trovix-cli --allow-rounding, в окне \"Разрешить округление\" на странице \"Параметры\").";
// The same, allowed: the table, then as above.
inline constexpr const char* kColumnRounds =
    "Таблица %s: столбец %s источника (%s) в столбце %s приёмника (%s) округляется (округление разрешено): %s.";
// Time stamps whose finer fractions of a second the target does not keep.
inline constexpr const char* kColumnTimeCoarser =
    "Таблица %s: столбец %s источника (%s) в столбце %s приёмника (%s): %s.";
inline constexpr const char* kRoundsToWhole = "дробная часть значений пропадает";
inline constexpr const char* kRoundsToScale = "значения округляются до %s знаков после запятой";
inline constexpr const char* kRoundsToDigits = "значения округляются до %s значащих цифр";
inline constexpr const char* kTimeKeptTo = "время хранится с точностью до %s";
inline constexpr const char* kTimeThreeHundredths = "1/300 секунды";
inline constexpr const char* kTimeWholeSeconds = "секунды";
inline constexpr const char* kTimeWholeMinutes = "минуты";
inline constexpr const char* kTimeFraction = "%s секунды";
inline constexpr const char* kOfSource = "источника";
inline constexpr const char* kOfTarget = "приёмника";
inline constexpr const char* kClearQuestion = "В таблице БД-приемника имеются записи! Удалить?\r\n";  // 64278
inline constexpr const char* kTableNotEmpty = "Таблица не пуста. Пропускаем её.";                    // 64282
inline constexpr const char* kDeletingFrom = "Выполняется удаление из ";
inline constexpr const char* kClearFailed = "Ошибка при очистке таблицы!";                             // 64281
// The delete of the old rows waited for rows another connection holds
// longer than the lock wait allows (the table's name).
inline constexpr const char* kDeleteLockWait =
    "Удаление старых строк таблицы %s не дождалось строк, заблокированных другим соединением (изменены и не "
    "подтверждены им). Таблица оставлена как была. Завершите транзакцию того соединения (или увеличьте "
    "LockTimeout в конфигурации приёмника, в trovix-cli --lock-timeout) и повторите перенос.";
inline constexpr const char* kCopyStarts = "Начало копирования данных...";                            // 64279
inline constexpr const char* kRowsCopiedStart = "Перенесено ";
inline constexpr const char* kRowsCopiedEnd = " записей.";
inline constexpr const char* kTableSucceeded = "Перенос данных из таблицы %s прошел успешно.";        // 64272
inline constexpr const char* kTableHadErrors = "Перенос данных из таблицы %s произведен с ошибками.";  // 64273

inline constexpr const char* kLabelAskForm = "On create ask form";
inline constexpr const char* kNoDialogForm = "no dialog form";
inline constexpr const char* kLabelSwitchOffFailed =
    "перенос прерван при отключении триггеров, индексов, генераторов";
inline constexpr const char* kLabelCountFailed = "проблема при оценке размера таблицы ";
inline constexpr const char* kLabelRollback = "при откате для таблицы ";
inline constexpr const char* kLabelStopped = "Перенос данных отменён пользователем";
inline constexpr const char* kLabelCommit = "при коммите для таблицы ";
inline constexpr const char* kLabelCopy = "при переносе таблицы ";
// The command line's progress line: table, rows in the target, rows of the
// source, percent.
inline constexpr const char* kRowsProgressFormat = "%s: %s из %s записей (%s%%)";
inline constexpr const char* kOutOfMemory =
    "не хватило памяти для строк таблицы; её перенос отменён, данные приёмника не изменены. "
    "Освободите память (закройте другие программы) или уменьшите чтение вперёд "
    "(--read-ahead-mb, --read-ahead-rows) и повторите перенос";
inline constexpr const char* kLabelFreeQueries = "On free queries";
inline constexpr const char* kLabelSwitchOn =
    "Ошибка при включении индексов, триггеров, установке генераторов в ";
inline constexpr const char* kLabelPreview = "On set bookmark";

// ------------------------------------------------- triggers and indexes
inline constexpr const char* kTriggerOn = "Выполняется включение триггера: ";
inline constexpr const char* kTriggerOff = "Выполняется отключение триггера: ";
inline constexpr const char* kIndexOn = "Выполняется включение индекса: ";
inline constexpr const char* kIndexOff = "Выполняется отключение индекса: ";
inline constexpr const char* kLabelTrigger = "[триггер ";
inline constexpr const char* kLabelIndex = "[индекс ";
inline constexpr const char* kLabelObjectEnd = "]";

// The journal of switched objects (SwitchJournal.h).
inline constexpr const char* kJournalFound =
    "Найден журнал прерванного переноса для %s (база %s): восстанавливается состояние триггеров и индексов.";
inline constexpr const char* kJournalNone =
    "Журнал прерванного переноса для %s не найден: восстанавливать нечего.";
inline constexpr const char* kJournalRestored = "Состояние триггеров и индексов восстановлено, журнал удалён.";
inline constexpr const char* kJournalLeft =
    "Не восстановлено объектов: %s. Журнал сохранён (%s): устраните причину ошибок и откройте приёмник снова "
    "или выполните \"trovix-cli repair --target %s\".";
inline constexpr const char* kJournalBusy =
    "Журнал переключений приёмника %s занят другим переносом (%s): состояние восстановится при открытии "
    "приёмника после его окончания.";
inline constexpr const char* kJournalOtherDatabase =
    "Журнал прерванного переноса (%s) относится к базе %s (тип %s), а конфигурация %s сейчас указывает на "
    "базу %s (тип %s): состояние не восстанавливается. Верните конфигурации прежнюю базу или включите "
    "триггеры и индексы по журналу вручную и удалите его.";
inline constexpr const char* kJournalKeptAfterRun =
    "Не все отключённые триггеры и индексы включены снова; журнал сохранён (%s). Они будут включены при "
    "следующем открытии приёмника или командой \"trovix-cli repair --target %s\".";
inline constexpr const char* kLabelJournal = "Журнал переключений";
inline constexpr const char* kLabelTargetBusy = "Приёмник занят";
// A source table changed between the opening and its copy.
inline constexpr const char* kSourceChanged =
    "Нельзя перенести таблицу %s: она изменилась в источнике после открытия баз (%s). Таблица приёмника не "
    "тронута; откройте источник заново и запустите перенос снова.";
inline constexpr const char* kLabelSourceColumns = "Чтение столбцов источника ";
inline constexpr const char* kSourceUnreadable = "таблица не читается";
inline constexpr const char* kColumnGone = "нет столбца ";
inline constexpr const char* kColumnRetyped = "изменён тип столбца ";
inline constexpr const char* kColumnAdded = "новый столбец ";
inline constexpr const char* kReopeningTarget =
    "База приёмника не смогла записать свой файл (нет места на диске?): соединение с приёмником открывается "
    "заново, и включение триггеров и индексов повторяется.";
inline constexpr const char* kLabelReopenTarget = "Повторное открытие приёмника";
inline constexpr const char* kTargetStorageLeft =
    "Триггеры и индексы не включены и после повторного открытия приёмника: освободите место на диске его "
    "базы, затем откройте приёмник снова или выполните \"trovix-cli repair --target %s\".";
inline constexpr const char* kJournalDamaged =
    "Журнал переключений %s повреждён (строка %s: %s). Проверьте по нему, какие триггеры и индексы "
    "остались отключёнными, включите их и удалите файл.";
inline constexpr const char* kJournalReadFailed = "Не удалось прочитать журнал переключений %s: %s.";
inline constexpr const char* kJournalWriteFailed =
    "Не удалось записать журнал переключений %s: %s. Без журнала триггеры и индексы не отключаются.";
inline constexpr const char* kJournalInUse =
    "Приёмник %s (база %s) занят другим процессом: в него идёт другой перенос (процесс %s, блокировка %s). "
    "Этот перенос не начат, в приёмнике ничего не изменено: дождитесь окончания того переноса или остановите "
    "его, затем запустите перенос снова.";
inline constexpr const char* kJournalOtherTarget =
    "Журнал переключений %s оставлен прерванным переносом в базу %s (тип %s), а приёмник теперь %s (тип %s): "
    "триггеры и индексы не отключаются. Восстановите состояние по журналу или удалите его.";
inline constexpr const char* kJournalNoConfigName =
    "Не известно имя конфигурации приёмника: без журнала триггеры и индексы не отключаются.";
// Fast load (forced writes of a Firebird target).
inline constexpr const char* kForcedWritesOff =
    "Быстрая загрузка: отключается принудительная запись на диск базы приёмника.";
inline constexpr const char* kForcedWritesOn = "Включается принудительная запись на диск базы приёмника.";
inline constexpr const char* kForcedWritesWereOff =
    "Быстрая загрузка: принудительная запись на диск в базе приёмника уже отключена и после переноса "
    "останется отключённой.";
inline constexpr const char* kFastLoadNoEffect =
    "Быстрая загрузка действует только для приёмника Firebird; данные загружаются обычным способом.";
inline constexpr const char* kFastLoadNoJournal =
    "Быстрая загрузка не включена: без журнала переключений приёмника принудительную запись нельзя было бы "
    "восстановить после прерванного переноса. Данные загружаются обычным способом.";
inline constexpr const char* kLabelForcedWrites = "[принудительная запись на диск]";
inline constexpr const char* kNoCreateIndexText =
    "Нет текста CREATE INDEX: индекс не удаляется, иначе его нельзя будет создать снова.";

// ---------------------------------------------------------- generators
inline constexpr const char* kLabelCheckGenIdTab = "Check GenIdTab";
inline constexpr const char* kCreatingGenIdTab = "creating GenIdTab";
inline constexpr const char* kGenIdTabCreated = "GenIdTab created";
inline constexpr const char* kLabelCreateGenIdTab = "CreateGenIdTab";
inline constexpr const char* kLabelGenerator = "RefreshIncrem on generator";  // + " " + g, or + g
inline constexpr const char* kLabelCounter = "RefreshIncrem обновление счётчика: ";
inline constexpr const char* kDroppingSequence = "Выполняется удаление sequence: ";
inline constexpr const char* kCreatingSequence = "Выполняется создание sequence: ";
inline constexpr const char* kValueIs = " значение = ";
// A new sequence is made under a passing name and takes the old one's name
// only once it exists (%s: the passing name, the sequence's name).
inline constexpr const char* kRenamingSequence = "Выполняется переименование sequence %s в %s";
inline constexpr const char* kSequenceLeftUnder =
    " (новое значение осталось в sequence %s: переименуйте его в %s командой RENAME)";
inline constexpr const char* kUpdatingCounter = "Выполняется обновление счётчика ";
inline constexpr const char* kAddingCounter = "Выполняется добавление счётчика ";
// A generator whose value the source did not give (%s: the generator, the
// reason); the target's generator is then left as it is.
inline constexpr const char* kGeneratorNotRead =
    "Значение генератора %s не получено из базы-источника: %s. Генератор в базе-приёмнике не изменён; "
    "проверьте, что генератор есть в источнике, и повторите перенос таблицы.";
inline constexpr const char* kCounterNotRead =
    "Значение счётчика %s не получено из базы-источника: %s. Счётчик в базе-приёмнике не изменён; "
    "проверьте, что в таблице GENIDTAB источника есть строка с CODE='%s', и повторите перенос таблицы.";
inline constexpr const char* kNoRowReturned = "запрос не вернул ни одной строки";
inline constexpr const char* kNullReturned = "запрос вернул NULL";
inline constexpr const char* kUpdatingGenerator = "Выполняется обновление генератора ";

// ------------------------------------------------------ the run's plan
// The heading: the source's and the target's configuration.
inline constexpr const char* kPlanHeading =
    "План переноса из \"%s\" в \"%s\" (ничего не изменяется ни в одной из баз)";
// Objects an interrupted run left switched off (%s: how many, the journal).
inline constexpr const char* kPlanLeftOff =
    "Прерванный ранее перенос оставил выключенными объекты приёмника (%s, см. %s): перенос включит их, открыв "
    "приёмник, до чтения его триггеров и индексов; ниже они показаны как сейчас.";
inline constexpr const char* kPlanCreatesCounterTable =
    "В приёмнике нет таблицы счётчиков GENIDTAB: перенос создаст её перед первой таблицей.";
// Rows of the source and of the target.
inline constexpr const char* kPlanRows = "   Строк в источнике: %s, в приёмнике: %s";
inline constexpr const char* kPlanNotCounted = "не подсчитано (%s)";
inline constexpr const char* kPlanCompatible = "   Совместима: да";
// Followed by the run's refusal line (kCannotCopyTable, the name, the reason).
inline constexpr const char* kPlanIncompatible = "   Совместима: нет. ";
inline constexpr const char* kPlanNotInSource = ": в источнике нет такой таблицы.";
inline constexpr const char* kPlanTriggersOff = "   Будут выключены триггеры: %s";
inline constexpr const char* kPlanIndexesOff = "   Будут выключены индексы: %s";
inline constexpr const char* kPlanNone = "нет";
// The word for the target's number sources, its name, the source's value
// (what the target gets) and the target's value now.
inline constexpr const char* kPlanGeneratorLine = "   %s %s: в источнике %s, в приёмнике %s";
inline constexpr const char* kPlanNoGenerators = "   %s: не переносятся";
inline constexpr const char* kPlanGenerator = "Генератор";
inline constexpr const char* kPlanSequence = "Сиквенс";
inline constexpr const char* kPlanCounter = "Счётчик";
inline constexpr const char* kPlanNoCurrentValue =
    "текущее значение не прочитать, не сдвинув сиквенс (перенос возьмёт следующее)";
inline constexpr const char* kPlanClear = "   Очистка: %s";
inline constexpr const char* kPlanRowsUnknown = "число не известно";
inline constexpr const char* kPlanClearNotCopied = "таблица не копируется, строки приёмника остаются.";
inline constexpr const char* kPlanClearSourceEmpty =
    "в источнике нет строк: таблица не копируется, строки приёмника остаются.";
inline constexpr const char* kPlanClearNothing = "очищать нечего, таблица приёмника пуста.";
inline constexpr const char* kPlanClearReplaced =
    "строки приёмника (%s) будут заменены: они удаляются в транзакции, которая фиксирует новые строки.";
inline constexpr const char* kPlanClearReplacedPerBlock =
    "строки приёмника (%s) будут заменены: они удаляются вместе с фиксацией первого блока новых строк.";
inline constexpr const char* kPlanClearAsked =
    "в приёмнике есть строки (%s): перед очисткой будет задан вопрос; при согласии они удаляются в транзакции, "
    "которая фиксирует новые строки, иначе остаются и таблица не копируется.";
inline constexpr const char* kPlanClearAskedPerBlock =
    "в приёмнике есть строки (%s): перед очисткой будет задан вопрос; при согласии они удаляются вместе с "
    "фиксацией первого блока новых строк, иначе остаются и таблица не копируется.";
inline constexpr const char* kPlanForeignKeysUnread =
    "Внешние ключи приёмника не прочитаны (%s): таблицы пойдут в порядке списка.";
inline constexpr const char* kPlanGroup =
    "Связаны внешними ключами: %s. Переносятся одной транзакцией; старые строки удаляются в порядке %s и "
    "исчезают только вместе с фиксацией новых.";
inline constexpr const char* kPlanGroupPerBlock =
    "Связаны внешними ключами: %s. Старые строки удаляются в порядке %s вместе с первым блоком.";
inline constexpr const char* kPlanTotals = "Итого таблиц: %s, совместимых: %s, несовместимых: %s.";
// Followed by the run's refusal line for the target's foreign keys.
inline constexpr const char* kPlanRefusedByKeys = "   Не будет перенесена. ";
inline constexpr const char* kPlanTotalRefusedByKeys = "Не будут перенесены из-за внешних ключей приёмника: %s.";

// -------------------------------------------------- folders and files
inline constexpr const char* kFolderMissingCreate = "Каталог %s не существует! Создать?";  // 64275, 102
inline constexpr const char* kFolderMissing = "Каталог %s не существует!";                 // 64285
inline constexpr const char* kCannotSaveFile = "Сохранение файла невозможно!";             // 64286
inline constexpr const char* kFolderCreated = "Создание каталога %s прошло успешно.";      // 64283
inline constexpr const char* kFolderNotCreated = "Ошибка при создании каталога %s.";       // 64284
inline constexpr const char* kWritingPicture = "Запись изображения в файл [%s]: ";         // 64280
inline constexpr const char* kPictureJpeg = "JPEG";
inline constexpr const char* kPictureBmp = "BMP";
inline constexpr const char* kLabelSavePicture = "SavePicToFile";
inline constexpr const char* kNotAPicture = "Таблица %s, поле %s: не изображение - не сохраняется.";

// ------------------------------------------------------------- opening
// The configuration, the system its data source names, the systems a run
// copies between.
inline constexpr const char* kSystemNotSupported =
    "База данных конфигурации \"%s\" - %s: переносить данные из неё и в неё нельзя. Перенос поддерживает %s; "
    "через ODBC - только MS SQL Server.";
inline constexpr const char* kSupportedSystems = "Firebird/InterBase, MS SQL Server и Oracle";

// --------------------------------------------------------- block insert
inline constexpr const char* kLabelInsertFormat = "Inserting data to %s(%d)";
// The row of a failed insert, added to the server's message: its number in
// the table (from 0, as the block start above) and its values.
inline constexpr const char* kFailedRowFormat = "row %d: %s";
inline constexpr const char* kLabelFailedRollback = "Failed to rollback";

// ------------------------------------------------- checks after the copy
inline constexpr const char* kLabelDataScript = "при записи скрипта данных для таблицы ";
inline constexpr const char* kLabelVerify = "при проверке таблицы ";
// "Проверка: в таблице-приёмнике %s записей, как и перенесено."
inline constexpr const char* kCountMatches = "Проверка: в таблице-приёмнике %s записей, как и перенесено.";
inline constexpr const char* kCountDiffers =
    "в таблице-приёмнике %s записей, а перенесено %s; перенос таблицы отменён";
inline constexpr const char* kCountDiffersCommitted =
    "в таблице-приёмнике %s записей, а перенесено %s; проверьте таблицу";
inline constexpr const char* kChecksumMatches = "Проверка: контрольные суммы всех полей источника и приёмника совпадают.";
inline constexpr const char* kChecksumDiffers =
    "контрольные суммы поля %s источника и приёмника различаются; проверьте таблицу";
inline constexpr const char* kCheckRowsOk = "rows ok";
inline constexpr const char* kCheckRowsDiffer = "rows differ";
inline constexpr const char* kCheckSumOk = "checksum ok";
inline constexpr const char* kCheckSumDiffers = "checksum differs: ";

// ------------------------------------------- tables tied by foreign keys
inline constexpr const char* kLabelForeignKeys = "при чтении внешних ключей приёмника";
inline constexpr const char* kForeignKeysUnread = "Таблицы переносятся в порядке списка.";
// "Порядок переноса по внешним ключам приёмника: A, B, C."
inline constexpr const char* kForeignKeyOrder = "Порядок переноса по внешним ключам приёмника: %s.";
// constraint names, tables
inline constexpr const char* kForeignKeyCycle =
    "Циклическая ссылка внешних ключей (%s): таблицы %s переносятся в порядке списка";
// the tables of the group
inline constexpr const char* kGroupStarts =
    "Связанные внешними ключами таблицы %s переносятся вместе: старые записи удаляются и новые вставляются в одной транзакции.";
inline constexpr const char* kGroupCommitted = "Перенос связанных таблиц %s сохранён.";
// table, the table whose step failed
inline constexpr const char* kGroupRolledBack =
    "Перенос таблицы %s отменён вместе со связанными таблицами (ошибка в таблице %s): в таблице-приёмнике остались прежние записи.";
inline constexpr const char* kGroupNotCopied =
    "Таблица %s не переносится: перенос связанных с ней таблиц отменён (ошибка в таблице %s), в таблице-приёмнике остались прежние записи.";
inline constexpr const char* kLabelGroupCommit = "при коммите связанных таблиц ";

// A table the run would empty that a table keeping its rows refers to (the
// rest of the refusal line): the referring table, its key, what the delete
// would do, and (unticked) the table again.
inline constexpr const char* kReferencedByUnticked =
    ": на её строки ссылается таблица %s, не отмеченная для переноса (внешний ключ %s), и %s. Таблица не очищается "
    "и не копируется, её строки остаются; отметьте для переноса и таблицу %s.";
inline constexpr const char* kReferencedByKept =
    ": на её строки ссылается таблица %s, которая в этом переносе не копируется и сохраняет свои строки (внешний "
    "ключ %s), и %s. Таблица не очищается и не копируется, её строки остаются.";
inline constexpr const char* kDeleteCascades = "удаление её строк удалило бы и ссылающиеся на них строки таблицы %s";
inline constexpr const char* kDeleteSetsNull = "удаление её строк записало бы NULL в ссылки таблицы %s";
inline constexpr const char* kDeleteSetsDefault =
    "удаление её строк заменило бы ссылки таблицы %s значениями по умолчанию";
inline constexpr const char* kDeleteRefused = "удаление её строк не пройдёт, пока на них ссылаются строки таблицы %s";
// The target's keys could not be read: a table that holds rows is kept.
inline constexpr const char* kKeysUnreadRefusal =
    ": внешние ключи приёмника не прочитаны, и нельзя проверить, не ссылаются ли на её строки другие таблицы. "
    "Таблица не очищается и не копируется, её строки остаются.";
// A cycle of keys whose rows refer around it: the cycle's tables, its keys,
// how many rows, the child, the key, the parent.
inline constexpr const char* kCycleSourceRows =
    ": таблицы %s ссылаются друг на друга по кругу (%s), и %s строк источника таблицы %s ссылаются по ключу %s на "
    "строки таблицы %s, которые вставляются позже. Такие строки нельзя вставить ни в каком порядке таблиц; таблицы "
    "круга не очищаются и не копируются, их строки остаются.";
inline constexpr const char* kCycleTargetRows =
    ": таблицы %s ссылаются друг на друга по кругу (%s), и %s строк приёмника таблицы %s ссылаются по ключу %s "
    "(его столбцы не допускают NULL) на строки таблицы %s, которые удаляются раньше. Таблицы круга не очищаются и "
    "не копируются, их строки остаются.";
inline constexpr const char* kCycleUnchecked =
    ": таблицы %s ссылаются друг на друга по кругу (%s), а строки не удалось проверить (%s). Таблицы круга не "
    "очищаются и не копируются, их строки остаются.";
// Before the deletes: the table and the key whose references are cleared.
inline constexpr const char* kNullingReferences =
    "Ссылки таблицы %s по ключу %s обнуляются перед удалением её старых строк (в той же транзакции).";
// A table that refers to itself: its key.
inline constexpr const char* kSelfKeyOrdered =
    "Таблица %s ссылается на себя (внешний ключ %s): строки копируются так, что каждая идёт после строки, на "
    "которую ссылается.";
// Rows it cannot order: how many, of how many, the key.
inline constexpr const char* kSelfKeyLoop =
    ": %s из %s строк источника не ведут по ключу %s к строке без ссылки (ссылаются друг на друга по кругу или на "
    "отсутствующие строки), их нельзя вставить после строк, на которые они ссылаются. Таблица не очищается и не "
    "копируется, её строки остаются.";
inline constexpr const char* kSelfKeyUnchecked =
    ": порядок её строк по ключу %s не удалось прочитать (%s). Таблица не очищается и не копируется, её строки "
    "остаются.";
inline constexpr const char* kGroupSwitchOffFailed =
    "Связанные таблицы не переносятся: не удалось отключить триггеры или индексы; в таблицах-приёмниках остались прежние записи.";

// ------------------------------------------------- lines and messages
inline constexpr const char* kErrorPrefix = "Ошибка: ";
inline constexpr const char* kProgramTitle =
    "Программа извлечения и переноса данных (ОАО \"Ренсвик\")";
inline constexpr const char* kAskTitle = "Внимание!";
inline constexpr const char* kMessage100 = "Текущий тип базы не поддерживается!";
inline constexpr const char* kMessage101 = "Отключение от текущих баз. Продолжить?";
inline constexpr const char* kMessage102 = "Каталог %s не существует! Создать?";
inline constexpr const char* kMessage103 =
    "Нельзя переносить данные из базы в саму себя. Выберите другой псевдоним и повторите операцию.";
inline constexpr const char* kDefaultLogName = "Log.txt";

// --------------------------------------------------------- table report
inline constexpr const char* kReportTableStart = "[Таблица '";
inline constexpr const char* kReportTableEnd = "']";
inline constexpr const char* kReportNotFoundEnd = "'] не найдена";
inline constexpr const char* kReportRule = "========";
inline constexpr const char* kReportFields = "[Поля]:";
inline constexpr const char* kReportTriggers = "[Триггеры]:";
inline constexpr const char* kReportSequences = "[Сиквенсы]:";
inline constexpr const char* kReportCounters = "[Счётчики]:";
inline constexpr const char* kReportGenerators = "[Генераторы]:";
inline constexpr const char* kReportIndexes = "[Индексы]:";

}  // namespace trovix::strings
