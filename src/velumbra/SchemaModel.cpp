/*
 * Builds the product's tables once from short column helpers and answers lookups on them:
 * conversions between System and stored DB kinds, table and column searches by case-insensitive
 * name, and the name a column carries on each system. BuildTables assembles each table through
 * Numbered, which adds an ID key, a generator and a trigger named after the table, or through
 * Keyed, whose key comes with the rows. ProductTables keeps the result in a function-local static,
 * so every lookup returns pointers and references into one long-lived vector.
 */
#include "velumbra/SchemaModel.h"

#include "common/DbKind.h"
#include "platform/Text.h"

namespace trovix::velumbra {

namespace {

using K = ColumnKind;

// Every helper below ends here. A Key column is forced NOT NULL whatever notNull says, and size is
// read only for Text (characters) and HexBytes (bytes).
ColumnDef Col(std::string name, ColumnKind kind, int size = 0, bool notNull = false,
              std::string mapped = {}) {
    return ColumnDef{std::move(name), kind, size, notNull || kind == K::Key, std::move(mapped)};
}
ColumnDef Key(std::string name) { return Col(std::move(name), K::Key); }
// Int, Small and Str accept a second name that is used instead on Oracle and MS SQL Server, as
// with Int("NUMBER", "number_") in CLITAB.
ColumnDef Int(std::string name, std::string mapped = {}) {
    return Col(std::move(name), K::Integer, 0, false, std::move(mapped));
}
ColumnDef Small(std::string name, std::string mapped = {}) {
    return Col(std::move(name), K::Smallint, 0, false, std::move(mapped));
}
ColumnDef Str(std::string name, int size, bool notNull = false, std::string mapped = {}) {
    return Col(std::move(name), K::Text, size, notNull, std::move(mapped));
}
ColumnDef Stamp(std::string name, bool notNull = false) {
    return Col(std::move(name), K::Stamp, 0, notNull);
}
ColumnDef Dbl(std::string name) { return Col(std::move(name), K::Double); }
ColumnDef Bin(std::string name) { return Col(std::move(name), K::Bytes); }
// Hex stores its byte count in Size, so Hex("DOORS", 128) allows at most 128 bytes.
ColumnDef Hex(std::string name, int bytes) { return Col(std::move(name), K::HexBytes, bytes); }
ColumnDef Memo(std::string name) { return Col(std::move(name), K::Memo); }

// A table whose ID is drawn from its generator by a BEFORE INSERT trigger.
TableDef Numbered(std::string name, std::string generator, std::vector<ColumnDef> columns,
                  std::vector<IndexDef> indexes = {}) {
    // name is copied, not moved, because the trigger name is built from it afterwards: for DOORS
    // the trigger is DOORS_BI. The key is fixed to ID, and each Numbered table below lists
    // Key("ID") first.
    TableDef t;
    t.Name = name;
    t.Columns = std::move(columns);
    t.PrimaryKey = {"ID"};
    t.Indexes = std::move(indexes);
    t.Generator = std::move(generator);
    t.Trigger = name + "_BI";
    return t;
}

// A table whose key comes with the rows (one row per client, per card).
TableDef Keyed(std::string name, std::string key, std::vector<ColumnDef> columns) {
    TableDef t;
    // The underscore test runs before name is moved out, and an empty name is never marked. Of the
    // tables below, only _CARTAB and _CLIDOORACCESS are marked.
    t.NeedsQuotedName = !name.empty() && name.front() == '_';
    t.Name = std::move(name);
    t.Columns = std::move(columns);
    // Generator and Trigger stay empty, which the header reads as keys supplied by the rows.
    t.PrimaryKey = {std::move(key)};
    return t;
}

// The push_back order is the creation order that ProductTables promises. Every index here is
// non-unique, since none of them sets IndexDef's Unique.
std::vector<TableDef> BuildTables() {
    std::vector<TableDef> t;
    // Workstations of the operators.
    t.push_back(Numbered("COMPTAB", "GEN_COMPTAB_ID",
                         {Key("ID"), Str("NAME", 60, true, "compname"), Str("IPADDR", 40),
                          Str("DESCR", 120), Stamp("LASTSEEN")}));
    // Controllers and readers.
    t.push_back(Numbered("DEVTAB", "GEN_DEVTAB_ID",
                         {Key("ID"), Col("TYPE", K::Smallint, 0, true, "devtype"), Str("NAME", 60),
                          Int("ADDR"), Str("SERIALNO", 20), Int("COMPID"), Str("FIRMWARE", 20),
                          Stamp("INSTALLED")},
                         {{"IX_DEVTAB_COMP", {"COMPID"}}}));
    t.push_back(Numbered("DOORS", "GEN_DOORS_ID",
                         {Key("ID"), Str("NAME", 60, true), Int("DEVID"), Int("ZONEIN"),
                          Int("ZONEOUT"), Dbl("OPENTIME"), Small("FLAGS")},
                         {{"IX_DOORS_DEV", {"DEVID"}}}));
    t.push_back(Numbered("CAMERAS", "GEN_CAMERAS_ID",
                         {Key("ID"), Small("TYPE", "camtype"), Str("NAME", 60), Str("URL", 250),
                          Int("DOORID"), Dbl("FPS")}));
    // Card holders.
    t.push_back(Numbered("CLITAB", "GEN_CLITAB_ID",
                         {Key("ID"), Int("NUMBER", "number_"), Str("LASTNAME", 40, true),
                          Str("FIRSTNAME", 40), Str("MIDDLENAME", 40), Str("DEPARTMENT", 80),
                          Str("JOBTITLE", 80), Str("PHONE", 20), Stamp("BIRTHDATE"), Stamp("HIRED"),
                          Str("REMARK", 250)},
                         {{"IX_CLITAB_NAME", {"LASTNAME", "FIRSTNAME"}}}));
    // Cards: number, holder, validity, PIN and rights bytes, photo.
    t.push_back(Numbered("CARTAB", "GEN_CARTAB_ID",
                         {Key("ID"), Str("CARDNUM", 20, true), Str("OWNER", 120), Int("CLIENTID"),
                          Stamp("VALIDFROM"), Stamp("VALIDTO"), Small("STATUS"), Bin("PASSW"),
                          Bin("RIGHTMASK"), Bin("PHOTO"), Memo("REMARK"), Stamp("CREATED")},
                         {{"IX_CARTAB_CARDNUM", {"CARDNUM"}}, {"IX_CARTAB_CLIENT", {"CLIENTID"}}}));
    // Door rights of a client: one bit per door.
    t.push_back(Keyed("CLIDOORACCESS", "CLIENTID",
                      {Key("CLIENTID"), Bin("DOORS"), Int("SCHEDULEID"), Stamp("CHANGED")}));
    // EVENTTAB's composite index lists DOORID before EVDATE in key order, beside separate indexes
    // on EVDATE and on CARDID.
    t.push_back(Numbered("EVENTTAB", "GEN_EVENTTAB_ID",
                         {Key("ID"), Col("TYPE", K::Integer, 0, true, "eventtype"),
                          Stamp("EVDATE", true), Int("DOORID"), Int("CARDID"), Int("CLIENTID"),
                          Int("DEVID"), Small("DIRECTION"), Str("INFO", 120)},
                         {{"IX_EVENTTAB_DATE", {"EVDATE"}},
                          {"IX_EVENTTAB_DOORDATE", {"DOORID", "EVDATE"}},
                          {"IX_EVENTTAB_CARD", {"CARDID"}}}));
    // Operators' log.
    t.push_back(Numbered("LOGTAB", "GEN_LOGTAB_ID",
                         {Key("ID"), Small("TYPE", "logtype"), Int("NUMBER", "number_"),
                          Stamp("LOGDATE"), Int("COMPID"), Str("USERNAME", 40), Str("MSGTEXT", 250)},
                         {{"IX_LOGTAB_DATE", {"LOGDATE"}}}));
    t.push_back(Numbered("ACTIONTAB", "GEN_ACTIONTAB_ID",
                         {Key("ID"), Small("TYPE", "actiontype"), Str("NAME", 60), Int("EVTYPE"),
                          Int("DOORID"), Str("PARAMS", 250), Small("ENABLED")}));
    // Pass office operators with their PIN and rights bytes.
    t.push_back(Numbered("PASSOFFICE", "GEN_PASSOFF_ID",
                         {Key("ID"), Str("NAME", 60), Bin("PASSW"), Bin("RIGHTS"), Int("COMPID"),
                          Stamp("CREATED")}));
    t.push_back(Numbered("RULESTAB", "GEN_RULESTAB_ID",
                         {Key("ID"), Int("PRIOR", "rulesprior"), Str("NAME", 60), Int("DOORID"),
                          Int("ACTIONID"), Str("SCHEDULE", 120), Small("ENABLED")},
                         {{"IX_RULESTAB_DOOR", {"DOORID"}}}));
    // The variants whose byte columns are hexadecimal text on Oracle.
    t.push_back(Keyed("_CARTAB", "ID",
                      {Key("ID"), Str("CARDNUM", 20), Hex("PASSW", 16), Hex("RIGHTMASK", 64),
                       Stamp("CHANGED")}));
    // _CLIDOORACCESS keeps CLIDOORACCESS's key, but it holds DOORS as hexadecimal bytes of at most
    // 128 and has no SCHEDULEID.
    t.push_back(Keyed("_CLIDOORACCESS", "CLIENTID",
                      {Key("CLIENTID"), Hex("DOORS", 128), Stamp("CHANGED")}));
    return t;
}

}  // namespace

// Any number other than the Oracle and MS SQL Server kinds, unknown ones included, gives Firebird.
System SystemOfKind(int dbKind) {
    if (dbKind == kDbKindOracle) return System::Oracle;
    if (dbKind == kDbKindMsSql) return System::MsSql;
    return System::Firebird;
}

// Firebird breaks out of the switch to the shared return, which also covers a value outside the
// three enumerators.
int KindOfSystem(System system) {
    switch (system) {
        case System::Oracle: return kDbKindOracle;
        case System::MsSql: return kDbKindMsSql;
        case System::Firebird: break;
    }
    return kDbKindFirebird;
}

std::string_view SystemName(System system) {
    switch (system) {
        case System::Oracle: return "Oracle";
        case System::MsSql: return "MS SQL Server";
        case System::Firebird: break;
    }
    return "Firebird/InterBase";
}

// Matches only the Firebird name, so asking for number_ finds nothing. The returned pointer points
// into Columns and lives as long as the table does.
const ColumnDef* TableDef::FindColumn(std::string_view firebirdName) const {
    for (const ColumnDef& c : Columns)
        if (IEquals(c.Name, firebirdName)) return &c;
    return nullptr;
}

// The static is initialised on the first call, exactly once even if several threads call together,
// as C++ guarantees for function-local statics.
const std::vector<TableDef>& ProductTables() {
    static const std::vector<TableDef> tables = BuildTables();
    return tables;
}

// Matches the model's table name without regard to case: "cartab" finds CARTAB and "_cartab" finds
// _CARTAB.
const TableDef* FindTable(std::string_view name) {
    for (const TableDef& t : ProductTables())
        if (IEquals(t.Name, name)) return &t;
    return nullptr;
}

// Firebird always gets Name. The other systems get MappedName only when it is set, so CLITAB's
// NUMBER is number_ on Oracle while LASTNAME stays LASTNAME. The result refers into column.
const std::string& ColumnName(const ColumnDef& column, System system) {
    if (system != System::Firebird && !column.MappedName.empty()) return column.MappedName;
    return column.Name;
}

// A name the table does not declare comes back as written, so the same call also serves names
// outside the model.
std::string ColumnNameOn(const TableDef& table, std::string_view firebirdName, System system) {
    const ColumnDef* c = table.FindColumn(firebirdName);
    return c ? ColumnName(*c, system) : std::string(firebirdName);
}

}  // namespace trovix::velumbra
