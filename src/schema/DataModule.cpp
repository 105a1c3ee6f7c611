#include "schema/DataModule.h"

#include <atomic>
#include <stdexcept>

#include "common/DataBaseUtils.h"
#include "common/SqlNames.h"
#include "db/DbError.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "schema/CatalogueReaders.h"
#include "schema/CatalogueSql.h"
#include "schema/Strings.h"

namespace trovix {

namespace str = schema::strings;

namespace {

std::atomic<TDM*> gInstance{nullptr};

// The one-row probe that describes a table's columns and tells whether it
// holds any row; `table` as it stands in SQL.
std::string ProbeSql(const std::string& table, DbKind kind) {
    switch (kind) {
        case kDbKindOracle: return "SELECT * FROM " + table + catalogue::oracle::kProbeTail;
        case kDbKindMsSql: return catalogue::mssql::kProbeHead + table;
        default: return "SELECT FIRST 1 * FROM " + table;
    }
}

// A column name as it stands in a CREATE INDEX text: in double quotes (inner
// quotes doubled) when a blank, a control character, a comma or a double
// quote would otherwise break the column list.
std::string IndexColumnText(const std::string& name) {
    bool quote = false;
    for (unsigned char c : name)
        if (c <= ' ' || c == 0x7F || c == ',' || c == '"') quote = true;
    if (!quote) return name;
    std::string s = "\"";
    for (char c : name) {
        if (c == '"') s += '"';
        s += c;
    }
    return s + '"';
}

// A name in the square brackets of an MS SQL Server index text, an inner
// closing bracket doubled so that the name ends where it should.
std::string BracketName(const std::string& name) {
    // Refuses, with its reason, a name that no quoting can carry.
    QuoteName(kDbKindMsSql, kDefaultSqlDialect, name);
    std::string s = "[";
    for (char c : name) {
        s += c;
        if (c == ']') s += ']';
    }
    return s + "]";
}

}  // namespace

TDM::TDM() {
    TDM* expected = nullptr;
    if (!gInstance.compare_exchange_strong(expected, this)) throw std::logic_error(str::kSecondDataModule);
    try {
        for (db::Connection* c : {&DBSource, &DBTarget}) {
            c->Params().Set(str::kInitialUserParam, str::kInitialUser);
            c->Params().Set(str::kInitialPasswordParam, DefaultPassword());
            c->SetLoginPrompt(false);
        }
        // The preview query learns its DB kind at its first open, from the
        // parameters the source has by then.
        T = std::make_unique<TUniversalQuery>(str::kPreviewQueryName);
        T->SetConnectionName(DBSource.Name());
        InitDBUtils();
    } catch (...) {
        gInstance = nullptr;
        throw;
    }
}

TDM::~TDM() {
    // The preview query and the connections go before the drivers do.
    T.reset();
    DBSource.Close();
    DBTarget.Close();
    DoneDBUtils();
    gInstance = nullptr;
}

TDM* TDM::Instance() noexcept { return gInstance.load(); }

void TDM::SetErrorHandler(ErrorHandler handler) { handler_ = std::move(handler); }

void TDM::ReportError(const std::string& context, const std::exception* error) const {
    if (handler_) handler_(context, error);
}

std::unique_ptr<TUniversalQuery> TDM::NewQuery(db::Connection* connection) const {
    auto q = std::make_unique<TUniversalQuery>();
    // DBSource is a member of the data module, so there always is a
    // connection; one without a name cannot be found by name, and its query
    // is bound to the name used when there is no connection at all.
    const db::Connection& c = connection ? *connection : DBSource;
    q->BindConnection(c.Name().empty() ? std::string_view(str::kDefaultConnectionName) : c.Name());
    return q;
}

void TDM::GetDbTables(db::Connection& connection, DbKind kind, TTblList& list) {
    switch (kind) {
        case kDbKindOracle: GetOraTables(*this, connection, list); break;
        case kDbKindMsSql: GetMsTables(*this, connection, list); break;
        default: GetFbTables(*this, connection, list); break;
    }
}

void TDM::GetDbTblMetaData(db::Connection& connection, DbKind kind, TTblList& list) {
    switch (kind) {
        case kDbKindOracle: GetOraTblMetaData(*this, connection, list); break;
        case kDbKindMsSql: GetMsTblMetaData(*this, connection, list); break;
        default: GetFbTblMetaData(*this, connection, list); break;
    }
}

std::vector<std::unique_ptr<TField>> TDM::ReadFields(db::Connection& connection, const std::string& table,
                                                    DbKind kind, bool* empty) {
    auto q = std::make_unique<TUniversalQuery>();
    q->BindConnection(connection.Name());
    q->SetSQL(ProbeSql(QuoteName(kind, connection.SqlDialect(), table), kind));
    q->OpenQuery();
    // Once the connection is known to be lost the query sends nothing
    // and stays closed. Clearing the columns and calling the table empty
    // would make the transfer skip it as empty: keep what is known and
    // say why nothing was read.
    if (!q->Active()) throw db::DbError(str::kConnectionLost);
    if (empty) *empty = q->RecordCount() == 0;
    std::vector<std::unique_ptr<TField>> fields;
    for (std::size_t i = 0; i < q->FieldCount(); ++i) {
        const TQueryField f = q->Fields(i);
        auto field = std::make_unique<TField>();
        field->Name = f.Name();
        field->DataType = f.DataType();
        if (kind == kDbKindOracle && field->DataType == ftOraBlob) field->DataType = ftBlob;
        field->FieldIndex = static_cast<std::int32_t>(i);
        const db::ColumnDesc& desc = f.Desc();
        field->Size = desc.Size;
        field->Precision = desc.Precision;
        field->Scale = desc.Scale;
        field->NativeType = desc.NativeType;
        field->Nullable = desc.Nullable;
        fields.push_back(std::move(field));
    }
    return fields;
}

void TDM::GetFields(db::Connection& connection, TTbl* table, DbKind kind) {
    if (!table) return;
    try {
        bool empty = false;
        std::vector<std::unique_ptr<TField>> fields = ReadFields(connection, table->Name, kind, &empty);
        table->Empty = empty;
        table->Fields.Clear();
        for (auto& f : fields) table->Fields.Add(std::move(f));
    } catch (const std::exception& e) {
        ReportError(str::kGetFieldsOn + table->Name, &e);
    } catch (...) {
        ReportError(str::kGetFieldsOn + table->Name, nullptr);
    }
}

void TDM::GetIndexSource(TIndex* index, DbKind kind) {
    if (!index) return;
    if (!index->Table) throw std::logic_error(str::kIndexWithoutTable + index->Name);
    const std::string table = UpperUtf8(index->Table->Name);
    std::string s = "CREATE ";
    if (index->Unique) s += "UNIQUE ";
    if (kind == kDbKindOracle) {
        // The run executes this text to create a dropped index again, so every
        // name goes in as Oracle must read it: the table as the catalogue
        // spells it (upper-casing a quoted lower-case name would name another
        // table), quoted wherever it is not a plain upper-case name.
        const auto name = [](const std::string& n) { return QuoteName(kDbKindOracle, kDefaultSqlDialect, n); };
        s += " INDEX " + name(index->Name) + " ON " + name(index->Table->Name) + " (";
        for (std::size_t i = 0; i < index->Columns.size(); ++i) s += (i > 0 ? "," : "") + name(index->Columns[i]);
        index->Source = s + ")";
        return;
    }
    if (kind == kDbKindMsSql) {
        s += index->IndexType + " INDEX " + BracketName(index->Name) + " ON " + BracketName(table);
    } else {
        // Without the direction the script would make an ascending index,
        // which neither serves descending orderings nor keeps MAX() fast.
        if (index->Descending) s += "DESCENDING";
        s += " INDEX " + index->Name + " ON " + table;
    }
    s += " (";
    for (std::size_t i = 0; i < index->Columns.size(); ++i) {
        if (i > 0) s += ',';
        s += kind == kDbKindMsSql ? QuoteName(kDbKindMsSql, kDefaultSqlDialect, index->Columns[i])
                                  : IndexColumnText(index->Columns[i]);
    }
    s += ")";
    index->Source = std::move(s);
}

}  // namespace trovix
