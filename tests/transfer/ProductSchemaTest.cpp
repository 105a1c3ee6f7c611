// The product's own schema, as the schema library builds it on each system,
// read back by each system's driver and catalogue reader and compared in
// every pair of systems and both directions: every table stays compatible,
// nothing is refused for rounding, and what the systems lose by design (the
// fractions of a second of MS SQL Server's datetime and Oracle's DATE) is a
// note. Firebird is a real embedded database; MS SQL Server the TDS test
// responder through the MS SQL driver (CTest fixture "tdsserver"); Oracle
// the driver over the client stand-in, answering the probes as the server
// describes the library's column types.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>

#include "OciStandIn.h"
#include "common/SqlNames.h"
#include "db/Driver.h"
#include "db/drivers/BuiltinDrivers.h"
#include "platform/Text.h"
#include "schema/DataModule.h"
#include "support/FirebirdFiles.h"
#include "support/MsSqlTestServer.h"
#include "support/TempDir.h"
#include "transfer/Compare.h"
#include "velumbra/SchemaBuilder.h"
#include "velumbra/SystemSql.h"

using namespace trovix;

namespace {

constexpr std::uint16_t kSqltChr = 1, kSqltNum = 2, kSqltDat = 12, kSqltIbDouble = 101, kSqltClob = 112,
                        kSqltBlob = 113;

// An Oracle column of the schema library's type as the server describes it.
ocistandin::Column OracleColumn(const velumbra::ColumnDef& c) {
    ocistandin::Column col;
    col.Name = velumbra::ColumnName(c, velumbra::System::Oracle);
    col.Nullable = !c.NotNull;
    const std::string type = velumbra::MakeOracleSql()->ColumnType(c);
    if (type.rfind("NUMBER(", 0) == 0) {
        col.Type = kSqltNum;
        col.Precision = static_cast<std::int16_t>(std::atoi(type.c_str() + 7));
    } else if (type.rfind("VARCHAR2(", 0) == 0) {
        col.Type = kSqltChr;
        col.Size = static_cast<std::uint16_t>(std::atoi(type.c_str() + 9));
    } else if (type == "DATE") {
        col.Type = kSqltDat;
    } else if (type == "BINARY_DOUBLE") {
        col.Type = kSqltIbDouble;
    } else if (type == "BLOB") {
        col.Type = kSqltBlob;
    } else if (type == "CLOB") {
        col.Type = kSqltClob;
    } else {
        ADD_FAILURE() << "no description of the Oracle type " << type;
    }
    return col;
}

class ProductSchemaTest : public ::testing::Test {
protected:
    void SetUp() override {
        db::RegisterBuiltinDrivers();
        const std::optional<ParamText> responder = test::TdsResponderParams();
        if (!responder) GTEST_SKIP() << test::kTdsResponderSkip;
        for (const char* id : {"IB", "MSSQL", "ORA"})
            if (!db::DriverRegistry::Find(id)) GTEST_SKIP() << "this build has no driver " << id;
        ms_ = *responder;
        setenv("TROVIX_ORACLE_CLIENT", TROVIX_OCI_STANDIN, 1);
        setenv("TROVIX_REGISTRY", dir_.File("registry.reg").c_str(), 1);
        ocistandin::Reset();
        dm_ = std::make_unique<TDM>();
        dm_->SetErrorHandler([this](const std::string& context, const std::exception* error) {
            errors_.push_back(context + (error ? std::string(": ") + error->what() : std::string()));
        });
    }
    void TearDown() override {
        dm_.reset();
        unsetenv("TROVIX_ORACLE_CLIENT");
        unsetenv("TROVIX_REGISTRY");
        db::UnregisterBuiltinDrivers();
    }

    // The product's tables of one system, read by its catalogue reader.
    void ReadFirebird(TTblList& list) {
        const ParamText params = test::EmbeddedFbParams(dir_.File("product.fdb"));
        test::CreateEmbeddedFb(params, {});
        db::Connection c("product_fb");
        c.SetParams(params);
        c.Open();
        ASSERT_EQ(velumbra::RefreshSchema(c, velumbra::System::Firebird, [](int, const std::string&) {}).Errors, 0);
        dm_->GetDbTables(c, kDbKindFirebird, list);
    }
    void ReadMsSql(TTblList& list) {
        static std::atomic<int> serial{0};
        const std::string database = "product_" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
        ParamText params = ms_;
        params.Set("Database", "master");
        {
            db::Connection master("product_master");
            master.SetParams(params);
            master.Open();
            master.Execute("CREATE DATABASE " + database + " COLLATE Cyrillic_General_CI_AS");
        }
        params.Set("Database", database);
        db::Connection c("product_ms");
        c.SetParams(params);
        c.Open();
        const auto sql = velumbra::MakeMsSqlSql();
        for (const velumbra::TableDef& t : velumbra::ProductTables()) c.Execute(sql->CreateTable(t));
        dm_->GetDbTables(c, kDbKindMsSql, list);
    }
    void ReadOracle(TTblList& list) {
        ocistandin::AddResult("CURRENT_SCHEMA", {{"SCHEMA", kSqltChr, 30}}, {{std::string("VORKA")}});
        std::vector<ocistandin::Row> names;
        for (const velumbra::TableDef& t : velumbra::ProductTables()) names.push_back({t.Name});
        ocistandin::AddResult("ALL_TABLES", {{"NAME", kSqltChr, 30}}, names);
        for (const velumbra::TableDef& t : velumbra::ProductTables()) {
            std::vector<ocistandin::Column> columns;
            for (const velumbra::ColumnDef& c : t.Columns) columns.push_back(OracleColumn(c));
            ocistandin::AddResult("FROM " + QuoteName(kDbKindOracle, kDefaultSqlDialect, t.Name) + " WHERE ROWNUM<2",
                                  columns, {});
        }
        ParamText params;
        params.Set("DB_TYPE", "3");
        params.Set("DriverID", "ORA");
        params.Set("Database", "db1:1521/VORKA");
        params.Set("User_Name", "vorka");
        params.Set("Password", "x");
        db::Connection c("product_ora");
        c.SetParams(params);
        c.Open();
        dm_->GetDbTables(c, kDbKindOracle, list);
    }

    test::TempDir dir_;
    ParamText ms_;
    std::unique_ptr<TDM> dm_;
    std::vector<std::string> errors_;
};

TEST_F(ProductSchemaTest, EveryPairOfSystemsTakesEveryTableBothWays) {
    struct Side {
        DbKind Kind;
        TTblList Tables;
    };
    Side sides[3] = {{kDbKindFirebird, {}}, {kDbKindMsSql, {}}, {kDbKindOracle, {}}};
    ReadFirebird(sides[0].Tables);
    ReadMsSql(sides[1].Tables);
    ReadOracle(sides[2].Tables);
    ASSERT_TRUE(errors_.empty()) << errors_.front();
    for (const Side& s : sides)
        ASSERT_EQ(s.Tables.Count(), static_cast<int>(velumbra::ProductTables().size())) << s.Kind;

    // What each pair loses by design: the time's fractions of a second.
    const auto coarser = [](DbKind from, DbKind to) {
        return (from == kDbKindFirebird && to != kDbKindFirebird) || (from == kDbKindMsSql && to == kDbKindOracle);
    };
    for (const Side& from : sides)
        for (const Side& to : sides) {
            SCOPED_TRACE(std::to_string(from.Kind) + " -> " + std::to_string(to.Kind));
            for (const velumbra::TableDef& t : velumbra::ProductTables()) {
                const TTbl* source = from.Tables.Find(t.Name);
                const TTbl* target = to.Tables.Find(t.Name);
                ASSERT_TRUE(source && target) << t.Name;
                const TColumnsCheck check = CheckColumns(*source, *target, from.Kind, to.Kind, false);
                EXPECT_EQ(check.Refusal, "") << t.Name;
                bool stamps = false;
                for (const velumbra::ColumnDef& c : t.Columns) stamps = stamps || c.Kind == velumbra::ColumnKind::Stamp;
                for (const std::string& note : check.Notes)
                    EXPECT_NE(note.find("время хранится с точностью до"), std::string::npos) << note;
                EXPECT_EQ(!check.Notes.empty(), stamps && coarser(from.Kind, to.Kind)) << t.Name;
            }
        }
}

}  // namespace
