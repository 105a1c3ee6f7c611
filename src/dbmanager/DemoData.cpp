/*
 * Fills a database that already holds the product schema with generated demo rows. A Filler reads
 * the catalogue, insists on the four core tables, refuses to start unless every product table
 * present is empty, and then fills those tables in the order of velumbra::ProductTables. Each
 * table goes through its own TableWriter, which buffers rows into array parameters, sends them in
 * blocks of one transaction each, and finally moves the table's generator past the keys it wrote.
 * One seed drives the row values and, offset per table, the injected nulls. Clients leaves the
 * people for Cards, Access, Log and PassOffice, and Cards leaves the card-to-client map for
 * Events, so with Clients or Cards skipped those later tables fall back to rows without people or
 * cards.
 */
#include "dbmanager/DemoData.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>

#include "db/Connection.h"
#include "db/DateTime.h"
#include "db/Params.h"
#include "db/ValueConvert.h"
#include "dbmanager/DemoPictures.h"
#include "platform/Text.h"
#include "velumbra/Catalogue.h"
#include "velumbra/SystemSql.h"

namespace trovix::demo {

namespace {

using velumbra::ColumnDef;
using velumbra::ColumnKind;
using velumbra::System;
using velumbra::TableDef;

// ---- Word lists -----------------------------------------------------------

// Surnames take "а" for women: every one ends in -ов, -ев, -ёв or -ин.
constexpr std::array kSurnames = {
    "Иванов",   "Смирнов",  "Кузнецов",  "Попов",     "Васильев",   "Петров",    "Соколов",
    "Михайлов", "Новиков",  "Фёдоров",   "Морозов",   "Волков",     "Алексеев",  "Лебедев",
    "Семёнов",  "Егоров",   "Павлов",    "Козлов",    "Степанов",   "Николаев",  "Орлов",
    "Андреев",  "Макаров",  "Никитин",   "Захаров",   "Зайцев",     "Соловьёв",  "Борисов",
    "Яковлев",  "Григорьев", "Романов",  "Воробьёв",  "Сергеев",    "Кузьмин",   "Фролов",
    "Александров", "Дмитриев", "Королёв", "Гусев",    "Киселёв",    "Ильин",     "Максимов",
    "Поляков",  "Сорокин",  "Виноградов", "Ковалёв",  "Белов",      "Медведев",  "Антонов",
    "Тарасов",  "Жуков",    "Баранов",   "Филиппов",  "Комаров",    "Давыдов",   "Беляев",
    "Герасимов", "Богданов", "Осипов",   "Сидоров"};
// Every list below is picked from with Random::Pick, which needs it to be non-empty.
constexpr std::array kMaleNames = {
    "Александр", "Алексей", "Андрей",  "Антон",    "Артём",  "Борис",    "Вадим",
    "Валерий",   "Василий", "Виктор",  "Владимир", "Дмитрий", "Евгений", "Иван",
    "Игорь",     "Константин", "Максим", "Михаил", "Николай", "Олег",    "Павел",
    "Роман",     "Сергей",  "Станислав", "Юрий"};
constexpr std::array kFemaleNames = {
    "Анна",   "Валентина", "Вера",    "Галина",  "Дарья",    "Екатерина", "Елена",
    "Ирина",  "Людмила",   "Марина",  "Мария",   "Наталья",  "Нина",      "Ольга",
    "Светлана", "Софья",   "Татьяна", "Юлия",    "Ксения",   "Полина"};
// The same fathers' names in both forms, index by index.
constexpr std::array kPatronymicsMale = {
    "Александрович", "Алексеевич", "Андреевич", "Борисович", "Викторович", "Владимирович",
    "Дмитриевич",    "Евгеньевич", "Иванович",  "Игоревич",  "Михайлович", "Николаевич",
    "Олегович",      "Павлович",   "Сергеевич", "Юрьевич"};
// Must stay index by index with kPatronymicsMale: Clients draws one index and reads it from
// whichever array matches the gender.
constexpr std::array kPatronymicsFemale = {
    "Александровна", "Алексеевна", "Андреевна", "Борисовна", "Викторовна", "Владимировна",
    "Дмитриевна",    "Евгеньевна", "Ивановна",  "Игоревна",  "Михайловна", "Николаевна",
    "Олеговна",      "Павловна",   "Сергеевна", "Юрьевна"};
constexpr std::array kDepartments = {
    "Бухгалтерия", "Отдел кадров", "Служба безопасности", "Склад", "Производственный цех №1",
    "Производственный цех №2", "ИТ-отдел", "Отдел продаж", "Юридический отдел", "Администрация",
    "Транспортный участок", "Лаборатория контроля качества"};
constexpr std::array kJobs = {
    "Инженер", "Ведущий инженер", "Бухгалтер", "Главный бухгалтер", "Кладовщик",
    "Оператор станка", "Начальник смены", "Охранник", "Менеджер по продажам", "Юрисконсульт",
    "Водитель", "Лаборант", "Системный администратор", "Директор", "Секретарь"};
constexpr std::array kDoorNames = {
    "Главный вход", "Проходная №2", "Склад готовой продукции", "Серверная", "Бухгалтерия",
    "Цех №1, ворота", "Цех №2, ворота", "Лаборатория", "Архив", "Кабинет директора", "Столовая",
    "Запасной выход", "Гараж", "Турникет 1", "Турникет 2", "Отдел кадров", "Касса",
    "Компрессорная", "Щитовая", "Въездные ворота"};
// Weight is the relative share of a kind when Events draws one; the weights in kEventKinds add up
// to 100, so each is a percentage.
struct EventKind {
    int Code;
    const char* Text;
    int Weight;
};
// Code 3 is treated specially in Events: such events carry no card and get a random card number
// appended to their text.
constexpr std::array kEventKinds = {
    EventKind{1, "Проход разрешён", 80},        EventKind{2, "Проход запрещён: нет прав", 6},
    EventKind{3, "Неизвестная карта", 3},       EventKind{4, "Дверь взломана", 1},
    EventKind{5, "Дверь оставлена открытой", 3}, EventKind{6, "Карта просрочена", 3},
    EventKind{7, "Проход по кнопке выхода", 4}};
constexpr std::array kLogTexts = {
    "Вход оператора в систему", "Выход оператора из системы", "Изменены права доступа клиента",
    "Выдана карта", "Карта заблокирована", "Карта разблокирована", "Изменено расписание",
    "Печать отчёта «Журнал событий»", "Добавлен клиент", "Удалён клиент"};
constexpr std::array kOperators = {"admin", "ohrana1", "ohrana2", "kadry", "buro_propuskov"};
// Remark passes a number to every pattern here; only the one holding %lld uses it, and snprintf
// ignores the extra argument for the others.
constexpr std::array kRemarks = {
    "Карта выдана взамен утерянной.",
    "Временный пропуск — на время командировки.",
    "Пропуск посетителя, сопровождение обязательно.",
    "Допуск в серверную согласован с ИТ-отделом (служебная записка №%lld).",
    "Ёлочная гирлянда и «ёжик» — проверка букв ё, Ё, «кавычек» и №."};

// ---- Values ----------------------------------------------------------------

struct Cell {
    // K says which member holds the value: Int and Ticks use I, Dbl uses D, Text and Bytes use S,
    // and Null uses none.
    enum Kind { Null, Int, Dbl, Ticks, Text, Bytes } K = Null;
    std::int64_t I = 0;
    double D = 0;
    std::string S;

    static Cell None() { return {}; }
    static Cell Of(std::int64_t v) { return {Int, v, 0, {}}; }
    static Cell Real(double v) { return {Dbl, 0, v, {}}; }
    static Cell At(std::int64_t ticks) { return {Ticks, ticks, 0, {}}; }
    static Cell Str(std::string v) { return {Text, 0, 0, std::move(v)}; }
    static Cell Bin(std::string v) { return {Bytes, 0, 0, std::move(v)}; }
    // Zero becomes null, so a reference that is 0 (no card, no client) is written as a null rather
    // than as key 0.
    static Cell OrNull(std::int64_t v) { return v ? Of(v) : None(); }
};
using Row = std::vector<Cell>;

// Ticks since the db epoch for a civil date and time; for example, 07:00:00 adds (7*60*60) = 25200
// seconds of ticks to the day's start.
std::int64_t Stamp(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return db::DaysFromCivil(y, mo, d) * db::kTicksPerDay +
           ((h * 60 + mi) * 60 + s) * db::kTicksPerSecond;
}

// Formats one integer into a pattern through a 256-byte buffer; longer results are cut off by
// snprintf, so Remark formats its extra lines one by one.
std::string Format(const char* pattern, long long n) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, n);
    return buf;
}

// Two upper-case hex digits per byte, high nibble first; the bytes 0x1F 0xA0 give "1FA0", which is
// why Oracle hex columns get twice the byte size.
std::string Hex(std::string_view bytes) {
    static const char* kDigits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// A seeded mt19937 with inclusive ranges: Int(1, 5) can return both 1 and 5, and Chance(4) is true
// for 4 of the 100 values 0..99.
class Random {
public:
    explicit Random(std::uint32_t seed) : rng_(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    bool Chance(int percent) { return Int(0, 99) < percent; }
    template <typename A>
    auto Pick(const A& a) -> decltype(a[0]) {
        return a[static_cast<std::size_t>(Int(0, static_cast<int>(std::size(a)) - 1))];
    }
    // count bytes, each drawn from 0..255, so NULs occur; the result is binary, not text.
    std::string Bytes(int count) {
        std::string s(static_cast<std::size_t>(count), '\0');
        for (char& c : s) c = static_cast<char>(Int(0, 255));
        return s;
    }
    // Handed to MakePhoto so that the photos draw from, and advance, the same sequence as the
    // other values.
    std::mt19937& Engine() { return rng_; }

private:
    std::mt19937 rng_;
};

// ---- Writing ---------------------------------------------------------------

// Collects the rows of one table into array parameters and sends every
// block with one array execution in a transaction of its own. Nullable
// columns get nulls at a small rate, and at least one per column.
class TableWriter {
public:
    // Builds one INSERT whose placeholders are named after the columns and binds one typed
    // parameter per column; Text parameters take the column size, and Oracle hex columns double it
    // for the hex text. block_ is at least 1, so the block test in Add is reachable. The nulls
    // come from a separate generator, so injecting them never shifts the draws of the Filler's
    // rng_. progress_ is a reference, so the options holding it must outlive the writer.
    TableWriter(db::Connection& c, const velumbra::SystemSql& sql, const TableDef& table,
                std::size_t total, std::size_t blockRows, std::uint32_t seed,
                const std::function<void(const std::string&)>& progress)
        : c_(c), sql_(sql), t_(table), total_(total), block_(std::max<std::size_t>(blockRows, 1)),
          nulls_(seed ^ 0x5bd1e995u), progress_(progress) {
        const System sys = sql.Sys();
        std::string columns, values;
        for (const ColumnDef& col : t_.Columns) {
            const std::string& name = velumbra::ColumnName(col, sys);
            if (!columns.empty()) {
                columns += ", ";
                values += ", ";
            }
            columns += sql.Quote(name);
            values += ":" + name;
            db::Param& p = params_.Add(name);
            p.SetType(TypeOf(col, sys));
            if (col.Kind == ColumnKind::Text) p.SetSize(col.Size);
            if (col.Kind == ColumnKind::HexBytes && sys == System::Oracle) p.SetSize(2 * col.Size);
            p.Own().Reset(StorageOf(p.Type()));
        }
        sqlText_ = "INSERT INTO " + sql.Quote(t_.Name) + " (" + columns + ") VALUES (" + values + ")";
    }

    // The row must match the column list exactly, or a logic_error is thrown before anything is
    // buffered.
    void Add(Row row) {
        if (row.size() != t_.Columns.size())
            throw std::logic_error("Demo row for " + t_.Name + " has " + std::to_string(row.size()) +
                                   " values for " + std::to_string(t_.Columns.size()) + " columns");
        const System sys = sql_.Sys();
        for (std::size_t i = 0; i < t_.Columns.size(); ++i) {
            const ColumnDef& col = t_.Columns[i];
            Cell& cell = row[i];
            // A non-null value in a nullable column turns null at a rate of 4%, and also on the
            // row whose index equals (column index + 1) modulo total. With total 1000, column 2 is
            // forced null on row 3 (the fourth row); with total 1, every nullable column is null
            // in the single row. Either way each nullable column gets a null once the rows are
            // written.
            if (!col.NotNull && cell.K != Cell::Null &&
                (nulls_.Chance(4) || written_ == (i + 1) % std::max<std::size_t>(total_, 1)))
                cell = Cell::None();
            db::ColumnBuffer& b = params_.At(i).Own();
            switch (cell.K) {
                case Cell::Null: b.AppendNull(); break;
                case Cell::Int: b.AppendInt(cell.I); break;
                case Cell::Ticks: b.AppendInt(cell.I); break;
                case Cell::Dbl: b.AppendDouble(cell.D); break;
                case Cell::Text: b.AppendBytes(cell.S); break;
                case Cell::Bytes:
                    // Oracle hex columns take the bytes as hex text; every other byte column gets
                    // them raw.
                    b.AppendBytes(col.Kind == ColumnKind::HexBytes && sys == System::Oracle ? Hex(cell.S)
                                                                                             : cell.S);
                    break;
            }
        }
        // Recorded after null injection, so that a caller can tell what actually went in; Cards
        // uses this for its photo statistics.
        lastNulls_.assign(row.size(), false);
        for (std::size_t i = 0; i < row.size(); ++i) lastNulls_[i] = row[i].K == Cell::Null;
        // The key is taken from the first column as long as it arrived as an integer; lastKey_
        // keeps the largest one and stays 0 when no row was written.
        if (!t_.PrimaryKey.empty() && row[0].K == Cell::Int) lastKey_ = std::max(lastKey_, row[0].I);
        ++written_;
        // A full block is sent at once, so at most block_ rows stay buffered.
        if (++pending_ == block_) Flush();
    }

    // Whether column i of the row added last went in as null.
    bool LastWasNull(std::size_t i) const { return i < lastNulls_.size() && lastNulls_[i]; }

    // Sends what is pending and moves the table's generator past its keys.
    std::size_t Finish() {
        // Rows still pending must go in before the generator is set, and SetGenerator's statements
        // run outside any TransactionGuard of this writer.
        Flush();
        if (!t_.Generator.empty())
            for (const std::string& s : sql_.SetGenerator(t_, lastKey_)) c_.Execute(s);
        if (progress_)
            progress_(t_.Name + ": " + std::to_string(written_) + " rows" +
                      (t_.Generator.empty() ? std::string()
                                            : ", " + t_.Generator + " set to " + std::to_string(lastKey_)));
        return written_;
    }

private:
    // Maps a column kind to the parameter type. Stamps are timestamps on Firebird and date-times
    // elsewhere, and hex columns are strings on Oracle and blobs elsewhere; a kind outside the
    // switch falls back to integer.
    static TFieldType TypeOf(const ColumnDef& c, System sys) {
        switch (c.Kind) {
            case ColumnKind::Key:
            case ColumnKind::Integer: return ftInteger;
            case ColumnKind::Smallint: return ftSmallint;
            case ColumnKind::Text: return ftString;
            case ColumnKind::Stamp: return sys == System::Firebird ? ftTimeStamp : ftDateTime;
            case ColumnKind::Double: return ftFloat;
            case ColumnKind::Bytes: return ftBlob;
            case ColumnKind::HexBytes: return sys == System::Oracle ? ftString : ftBlob;
            case ColumnKind::Memo: return ftMemo;
        }
        return ftInteger;
    }

    // Sends all pending rows with one array execution and commits them on their own, so blocks
    // already sent stay committed if a later block throws. The buffers are cleared only after the
    // commit.
    void Flush() {
        if (pending_ == 0) return;
        db::TransactionGuard tx(c_);
        c_.Execute(sqlText_, params_, pending_);
        tx.Commit();
        for (std::size_t i = 0; i < params_.Count(); ++i) params_.At(i).Own().Clear();
        pending_ = 0;
        // Only intermediate progress is reported here; the final count comes from Finish.
        if (progress_ && written_ < total_)
            progress_(t_.Name + ": " + std::to_string(written_) + " of " + std::to_string(total_) + " rows");
    }

    db::Connection& c_;
    const velumbra::SystemSql& sql_;
    const TableDef& t_;
    std::size_t total_;
    std::size_t block_;
    // Seeded from the table's seed xor a constant, separately from the row values.
    Random nulls_;
    const std::function<void(const std::string&)>& progress_;
    db::ParamList params_;
    std::string sqlText_;
    std::size_t pending_ = 0;
    std::size_t written_ = 0;
    std::int64_t lastKey_ = 0;
    // One flag per column of the row added last, written by Add.
    std::vector<bool> lastNulls_;
};

// ---- The rows --------------------------------------------------------------

struct Person {
    std::string Last, First, Middle;
    // Surname, first name and patronymic joined by single spaces; this is the form Cards writes as
    // the card holder's name.
    std::string Full() const { return Last + " " + First + " " + Middle; }
};

class Filler {
public:
    // o_ is kept by reference and rng_ is seeded with o.Seed, so the options must outlive the
    // Filler.
    Filler(db::Connection& c, System sys, const DemoOptions& o)
        : c_(c), sql_(velumbra::MakeSystemSql(sys)), o_(o), rng_(o.Seed) {}

    DemoSummary Run() {
        const velumbra::Catalogue cat = sql_->ReadCatalogue(c_);
        // These four tables must exist; the other product tables are filled only when the
        // catalogue has them.
        for (const char* core : {"CLITAB", "CARTAB", "DOORS", "EVENTTAB"})
            if (!cat.HasTable(core))
                throw DemoError(std::string("The table ") + core +
                                " is missing: create the product schema in this database first");
        std::vector<const TableDef*> tables;
        for (const TableDef& t : velumbra::ProductTables())
            if (cat.HasTable(t.Name)) tables.push_back(&t);
        // The emptiness check covers every table before the first insert, so a busy table stops
        // the run with nothing written.
        RequireEmpty(tables);

        for (const TableDef* t : tables) Fill(*t);
        return summary_;
    }

private:
    void RequireEmpty(const std::vector<const TableDef*>& tables) {
        std::string busy;
        for (const TableDef* t : tables) {
            std::int64_t rows = 0;
            // A count that cannot be parsed leaves rows at 0, and the table then counts as empty.
            velumbra::ForEachRow(c_, "SELECT COUNT(*) FROM " + sql_->Quote(t->Name),
                                 [&](const std::vector<std::string>& r) {
                                     long long v = 0;
                                     if (!r.empty() && ParseInt64(r[0], v)) rows = v;
                                 });
            // Collects every busy table with its count, such as "CLITAB (12), CARTAB (3)", so one
            // error names all of them.
            if (rows > 0) busy += (busy.empty() ? "" : ", ") + t->Name + " (" + std::to_string(rows) + ")";
        }
        if (!busy.empty())
            throw DemoError("Demo rows go into empty tables only, and these already hold rows: " + busy +
                            ". Use a fresh database (trovix-cli demo create) or empty the tables first.");
    }

    TableWriter Writer(const TableDef& t, std::size_t total, std::size_t block = 0) {
        // A block of 0 means the options' BlockRows. tableNo_ is incremented before use, so the
        // first writer is seeded with Seed + 1, the second with Seed + 2, and so on.
        return TableWriter(c_, *sql_, t, total, block ? block : o_.BlockRows, o_.Seed + ++tableNo_,
                           o_.Progress);
    }

    // Finish runs here, so the summary lists a table only after its last block and its generator
    // statements have succeeded.
    void Done(const TableDef& t, TableWriter& w) { summary_.Tables.push_back({t.Name, w.Finish()}); }

    // Midnight of a day between from and from + span days after 2024-01-01, both ends included;
    // Day(-900, 800) lands 100 to 900 days before that date.
    std::int64_t Day(int from, int span) { return Stamp(2024, 1, 1) + (from + rng_.Int(0, span)) * db::kTicksPerDay; }
    std::int64_t Moment(int from, int span) {
        // Adds a time of day from 07:00:00 to 20:00:00.
        return Day(from, span) + rng_.Int(7 * 3600, 20 * 3600) * db::kTicksPerSecond;
    }

    // A table name without a branch here gets no rows and no entry in the summary.
    void Fill(const TableDef& t) {
        const std::string& n = t.Name;
        if (n == "COMPTAB") return Comps(t);
        if (n == "DEVTAB") return Devices(t);
        if (n == "DOORS") return Doors(t);
        if (n == "CAMERAS") return Cameras(t);
        if (n == "CLITAB") return Clients(t);
        if (n == "CARTAB") return Cards(t);
        if (n == "CLIDOORACCESS") return Access(t, false);
        if (n == "EVENTTAB") return Events(t);
        if (n == "LOGTAB") return Log(t);
        if (n == "ACTIONTAB") return Actions(t);
        if (n == "PASSOFFICE") return PassOffice(t);
        if (n == "RULESTAB") return Rules(t);
        if (n == "_CARTAB") return HexCards(t);
        if (n == "_CLIDOORACCESS") return Access(t, true);
    }

    void Comps(const TableDef& t) {
        auto w = Writer(t, kComps);
        static const char* kNames[] = {"АРМ бюро пропусков", "Пост охраны №1", "Пост охраны №2",
                                       "АРМ отдела кадров", "Сервер СКУД", "АРМ дежурного",
                                       "АРМ начальника СБ", "Резервный сервер"};
        for (int i = 1; i <= kComps; ++i)
            w.Add({Cell::Of(i), Cell::Str(kNames[(i - 1) % 8]), Cell::Str("10.0.1." + std::to_string(10 + i)),
                   Cell::Str(std::string("Рабочее место: ") + kNames[(i - 1) % 8]), Cell::At(Moment(150, 30))});
        Done(t, w);
    }

    void Devices(const TableDef& t) {
        auto w = Writer(t, kDevices);
        static const char* kKinds[] = {"Контроллер КД-2", "Считыватель ПР-5", "Турникет ТС-1",
                                       "Замок ЭМЗ-300", "Модуль ввода МВ-8"};
        for (int i = 1; i <= kDevices; ++i) {
            const int kind = rng_.Int(1, 5);
            // kind selects the device name and is written as well; for kind 3 and i = 7 the name
            // is "Турникет ТС-1 №07". The serial for i = 1 is SN-1000037, and the computer
            // reference stays within 1..kComps.
            w.Add({Cell::Of(i), Cell::Of(kind), Cell::Str(Format((std::string(kKinds[kind - 1]) + " №%02lld").c_str(), i)),
                   Cell::Of(rng_.Int(1, 254)), Cell::Str(Format("SN-%07lld", 1000000 + i * 37)),
                   Cell::Of(rng_.Int(1, kComps)), Cell::Str(Format("3.%lld.", rng_.Int(0, 9)) + std::to_string(rng_.Int(0, 40))),
                   Cell::At(Day(-900, 800))});
        }
        Done(t, w);
    }

    void Doors(const TableDef& t) {
        auto w = Writer(t, kDoors);
        for (int i = 1; i <= kDoors; ++i) {
            std::string name = kDoorNames[(i - 1) % kDoorNames.size()];
            // There are 20 names for 40 doors, so doors 21..40 reuse them with a building suffix.
            if (i > static_cast<int>(kDoorNames.size())) name += ", корпус Б";
            w.Add({Cell::Of(i), Cell::Str(name), Cell::Of(rng_.Int(1, kDevices)), Cell::Of(rng_.Int(1, 6)),
                   Cell::Of(rng_.Int(1, 6)), Cell::Real(rng_.Int(6, 30) / 2.0), Cell::Of(rng_.Int(0, 15))});
        }
        Done(t, w);
    }

    void Cameras(const TableDef& t) {
        const int n = 12;
        auto w = Writer(t, n);
        for (int i = 1; i <= n; ++i) {
            const int door = rng_.Int(1, kDoors);
            // The camera name is built from the base name of its door, without the building suffix
            // that door may carry.
            w.Add({Cell::Of(i), Cell::Of(rng_.Int(1, 3)),
                   Cell::Str("Камера " + std::to_string(i) + " — " + kDoorNames[(door - 1) % kDoorNames.size()]),
                   Cell::Str("rtsp://10.0.2." + std::to_string(20 + i) + "/stream1"), Cell::Of(door),
                   Cell::Real(rng_.Chance(50) ? 25.0 : 12.5)});
        }
        Done(t, w);
    }

    void Clients(const TableDef& t) {
        // At least one client is written, so people_ is never empty after this.
        const int n = std::max(o_.Clients, 1);
        auto w = Writer(t, n);
        people_.reserve(n);
        for (int i = 1; i <= n; ++i) {
            const bool woman = rng_.Chance(45);
            const std::size_t father = static_cast<std::size_t>(rng_.Int(0, static_cast<int>(kPatronymicsMale.size()) - 1));
            // Women (45%) get the surname plus "а" and the female patronymic of the same father
            // index; people_[i - 1] is client i, which Cards relies on.
            Person p{std::string(rng_.Pick(kSurnames)) + (woman ? "а" : ""),
                     woman ? rng_.Pick(kFemaleNames) : rng_.Pick(kMaleNames),
                     woman ? kPatronymicsFemale[father] : kPatronymicsMale[father]};
            // Birth dates fall within 40*365 days from 1960-01-01.
            const std::int64_t birth = Stamp(1960, 1, 1) + rng_.Int(0, 40 * 365) * db::kTicksPerDay;
            w.Add({Cell::Of(i), Cell::Of(10000 + i), Cell::Str(p.Last), Cell::Str(p.First), Cell::Str(p.Middle),
                   Cell::Str(rng_.Pick(kDepartments)), Cell::Str(rng_.Pick(kJobs)),
                   Cell::Str(Format("+7 (495) %03lld-", rng_.Int(100, 999)) +
                             Format("%02lld-", rng_.Int(0, 99)) + Format("%02lld", rng_.Int(0, 99))),
                   Cell::At(birth), Cell::At(Day(-3000, 3000)),
                   rng_.Chance(10) ? Cell::Str("Работает по сменному графику") : Cell::None()});
            people_.push_back(std::move(p));
        }
        Done(t, w);
    }

    std::string Remark() {
        std::string text = Format(rng_.Pick(kRemarks), rng_.Int(1, 999));
        // Some remarks are long enough to need several blob segments.
        if (rng_.Chance(5))
            for (int i = 0, n = rng_.Int(20, 80); i < n; ++i)
                text += Format("\r\nЗапись %lld: продление срока действия согласовано.", i + 1);
        return text;
    }

    // Cards counts a photo through LastWasNull at this index, so the column order is checked
    // before any row is written.
    static constexpr std::size_t kPhotoColumn = 9;  // CARTAB.PHOTO

    void Cards(const TableDef& t) {
        // Fails before writing anything if the column list has changed.
        if (t.Columns.size() <= kPhotoColumn || t.Columns[kPhotoColumn].Name != "PHOTO")
            throw std::logic_error("CARTAB.PHOTO is not where the demo generator puts the photos");
        const int n = std::max(o_.Cards, 1);
        // Photos are large: smaller blocks keep the memory of one block small.
        auto w = Writer(t, n, std::min<std::size_t>(o_.BlockRows, 1000));
        // Indexed by card number, with slot 0 unused; a 0 value means the card has no client.
        cardClient_.assign(static_cast<std::size_t>(n) + 1, 0);
        const int clients = static_cast<int>(people_.size());
        for (int i = 1; i <= n; ++i) {
            int client = 0;
            // Cards 1..clients go to the client with the same number, so every client has at least
            // one card; each later card goes to a random client 60% of the time and to no one
            // otherwise.
            if (clients > 0) client = i <= clients ? i : (rng_.Chance(60) ? rng_.Int(1, clients) : 0);
            cardClient_[static_cast<std::size_t>(i)] = client;
            const std::int64_t from = Day(-700, 680);
            Cell photo = rng_.Chance(80) ? Cell::Bin(MakePhoto(rng_.Engine())) : Cell::None();
            // The size is taken before the photo is moved into the row.
            const std::size_t photoSize = photo.S.size();
            // The number is "%03lld,%05lld"; for i = 1 that gives "100,07919". Validity starts
            // 20..700 days before 2024-01-01 and ends 180..1100 days later, status 0 is drawn with
            // a share of 4/7, and the last stamp falls 0..5 days before the start.
            w.Add({Cell::Of(i), Cell::Str(Format("%03lld,", 100 + i / 65536) + Format("%05lld", (i * 7919) % 65536)),
                   client ? Cell::Str(people_[static_cast<std::size_t>(client - 1)].Full()) : Cell::None(),
                   Cell::OrNull(client), Cell::At(from), Cell::At(from + rng_.Int(180, 1100) * db::kTicksPerDay),
                   Cell::Of(rng_.Pick(std::array{0, 0, 0, 0, 1, 2, 3})), Cell::Bin(rng_.Bytes(rng_.Int(4, 8))),
                   Cell::Bin(rng_.Bytes(32)), std::move(photo), rng_.Chance(30) ? Cell::Str(Remark()) : Cell::None(),
                   Cell::At(from - rng_.Int(0, 5) * db::kTicksPerDay)});
            // Only photos that actually went in count: the writer may have turned the photo into
            // null.
            if (photoSize > 0 && !w.LastWasNull(kPhotoColumn)) {
                ++summary_.Photos;
                summary_.PhotoBytes += photoSize;
                summary_.LargestPhoto = std::max(summary_.LargestPhoto, photoSize);
            }
        }
        Done(t, w);
    }

    void Access(const TableDef& t, bool variant) {
        const int clients = static_cast<int>(people_.size());
        // The second access table takes at most 500 clients and has no schedule column.
        const int n = variant ? std::min(clients, 500) : clients;
        auto w = Writer(t, n);
        for (int i = 1; i <= n; ++i) {
            // (40 + 7) / 8 = 5 bytes hold one bit per door; door index d sets bit d % 8 of byte d
            // / 8, so d = 10 sets bit 2 of byte 1. Doors 1 and 2 are always allowed, and each
            // other door has a 30% chance.
            std::string mask((kDoors + 7) / 8, '\0');
            for (int d = 0; d < kDoors; ++d)
                if (d < 2 || rng_.Chance(30)) mask[static_cast<std::size_t>(d / 8)] |= static_cast<char>(1 << (d % 8));
            if (variant)
                w.Add({Cell::Of(i), Cell::Bin(mask), Cell::At(Moment(0, 150))});
            else
                w.Add({Cell::Of(i), Cell::Bin(mask), Cell::Of(rng_.Int(1, 5)), Cell::At(Moment(0, 150))});
        }
        Done(t, w);
    }

    void HexCards(const TableDef& t) {
        // The same number format as CARTAB for the first cards, capped at 500 rows.
        const int n = std::min(o_.Cards, 500);
        auto w = Writer(t, n);
        for (int i = 1; i <= n; ++i)
            w.Add({Cell::Of(i), Cell::Str(Format("%03lld,", 100 + i / 65536) + Format("%05lld", (i * 7919) % 65536)),
                   Cell::Bin(rng_.Bytes(8)), Cell::Bin(rng_.Bytes(32)), Cell::At(Moment(0, 150))});
        Done(t, w);
    }

    void Events(const TableDef& t) {
        const int n = std::max(o_.Events, 0);
        auto w = Writer(t, static_cast<std::size_t>(n));
        // Comes to -1 when Cards did not run, and then every event is written without a card.
        const int cards = static_cast<int>(cardClient_.size()) - 1;
        int totalWeight = 0;
        for (const EventKind& k : kEventKinds) totalWeight += k.Weight;
        const int days = 150;  // January to the end of May
        const std::int64_t start = Stamp(2024, 1, 9);
        for (int i = 0; i < n; ++i) {
            // A weighted draw: roll 1..100 loses each weight in turn until it reaches 0 or less;
            // roll 85 passes code 1 (85 - 80 = 5) and stops at code 2 (5 - 6 = -1).
            int roll = rng_.Int(1, totalWeight);
            const EventKind* kind = &kEventKinds[0];
            for (const EventKind& k : kEventKinds)
                if ((roll -= k.Weight) <= 0) {
                    kind = &k;
                    break;
                }
            // Events in order over the months, mostly in working hours.
            const double pos = static_cast<double>(i) / std::max(n, 1) * days;
            const std::int64_t day = static_cast<std::int64_t>(pos);
            std::int64_t seconds = rng_.Chance(8) ? rng_.Int(0, 86399)
                                                  : 6 * 3600 + 1800 + static_cast<std::int64_t>((pos - day) * 13 * 3600);
            // The jitter of up to five minutes is clamped so that the time stays within the same
            // day.
            seconds = std::clamp<std::int64_t>(seconds + rng_.Int(-300, 300), 0, 86399);
            // Unknown-card events have no card or client, and their text gets a random card number
            // instead.
            const int card = kind->Code == 3 || cards < 1 ? 0 : rng_.Int(1, cards);
            const int client = card ? cardClient_[static_cast<std::size_t>(card)] : 0;
            const int door = rng_.Int(1, kDoors);
            std::string info = kind->Text;
            if (kind->Code == 3) info += Format(": %03lld,", rng_.Int(0, 255)) + Format("%05lld", rng_.Int(0, 65535));
            w.Add({Cell::Of(i + 1), Cell::Of(kind->Code),
                   Cell::At(start + day * db::kTicksPerDay + seconds * db::kTicksPerSecond), Cell::Of(door),
                   Cell::OrNull(card), Cell::OrNull(client), Cell::Of(rng_.Int(1, kDevices)),
                   Cell::Of(rng_.Int(0, 1)), Cell::Str(info)});
        }
        Done(t, w);
    }

    void Log(const TableDef& t) {
        // One log row per 50 events, with at least 50 rows.
        const int n = std::max(50, o_.Events / 50);
        auto w = Writer(t, n);
        for (int i = 1; i <= n; ++i) {
            const int kind = rng_.Int(0, static_cast<int>(kLogTexts.size()) - 1);
            std::string text = kLogTexts[static_cast<std::size_t>(kind)];
            // The two texts about a client get a client number from 1 to the number of people, or
            // 1 when there are none.
            if (kind == 2 || kind == 8) text += " " + std::to_string(rng_.Int(1, std::max<int>(1, people_.size())));
            // Stamps advance evenly from 2024-01-09, and row n falls exactly 150 days later; the
            // stored kind is the text index plus 1.
            w.Add({Cell::Of(i), Cell::Of(kind + 1), Cell::Of(rng_.Int(1, 5000)),
                   Cell::At(Stamp(2024, 1, 9) + static_cast<std::int64_t>(i) * 150 * db::kTicksPerDay / n),
                   Cell::Of(rng_.Int(1, kComps)), Cell::Str(rng_.Pick(kOperators)), Cell::Str(text)});
        }
        Done(t, w);
    }

    void Actions(const TableDef& t) {
        const int n = 20;
        auto w = Writer(t, n);
        static const char* kActions[] = {"Включить сирену", "Отправить SMS дежурному", "Снять кадр с камеры",
                                         "Заблокировать дверь", "Записать в журнал"};
        for (int i = 1; i <= n; ++i) {
            // kind selects the action name and is stored as well.
            const int kind = rng_.Int(1, 5);
            w.Add({Cell::Of(i), Cell::Of(kind), Cell::Str(kActions[kind - 1]), Cell::Of(rng_.Int(1, 7)),
                   Cell::Of(rng_.Int(1, kDoors)), Cell::Str(Format("delay=%lld;repeat=1", rng_.Int(0, 30))),
                   Cell::Of(rng_.Int(0, 1))});
        }
        Done(t, w);
    }

    void PassOffice(const TableDef& t) {
        const int n = 6;
        auto w = Writer(t, n);
        for (int i = 1; i <= n; ++i) {
            // The operators are named after the first six clients, cycling through them; a
            // placeholder person is used only when no clients exist.
            const Person& p = people_.empty() ? Person{"Оператор", "", ""} : people_[static_cast<std::size_t>(i - 1) % people_.size()];
            w.Add({Cell::Of(i), Cell::Str(p.Last + " " + p.First), Cell::Bin(rng_.Bytes(16)), Cell::Bin(rng_.Bytes(8)),
                   Cell::Of(rng_.Int(1, kComps)), Cell::At(Day(-400, 300))});
        }
        Done(t, w);
    }

    void Rules(const TableDef& t) {
        const int n = 30;
        auto w = Writer(t, n);
        for (int i = 1; i <= n; ++i)
            w.Add({Cell::Of(i), Cell::Of(rng_.Int(1, 10)), Cell::Str("Правило " + std::to_string(i)),
                   Cell::Of(rng_.Int(1, kDoors)), Cell::Of(rng_.Int(1, 20)),
                   Cell::Str(rng_.Chance(50) ? "Пн-Пт 08:00-18:00" : "Круглосуточно"), Cell::Of(rng_.Int(0, 1))});
        Done(t, w);
    }

    db::Connection& c_;
    // Supplies the quoting, catalogue and generator statements of the chosen system.
    std::unique_ptr<velumbra::SystemSql> sql_;
    const DemoOptions& o_;
    Random rng_;
    DemoSummary summary_;
    std::uint32_t tableNo_ = 0;
    // Filled by Clients and read by the later tables; index i - 1 is client i.
    std::vector<Person> people_;
    std::vector<int> cardClient_;
    // These counts bound every reference drawn to doors, computers and devices, so the ids always
    // exist in the rows written by Doors, Comps and Devices.
    static constexpr int kDoors = 40;
    static constexpr int kComps = 8;
    static constexpr int kDevices = 48;
};

}  // namespace

// Builds a Filler for the connection and system and runs it once; any DemoError, logic_error or
// database error thrown there reaches the caller.
DemoSummary FillDemoData(db::Connection& connection, velumbra::System system, const DemoOptions& options) {
    return Filler(connection, system, options).Run();
}

}  // namespace trovix::demo
