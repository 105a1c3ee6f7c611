// Runs between an embedded Firebird database and a real Oracle server, in
// both directions. They need a server and are skipped without one: set
//   TROVIX_TEST_ORACLE=user/password@host:port/service
// for a user that may create tables, indexes, sequences and triggers in the
// tablespace TSVORKA. The test makes its own objects (names beginning with
// TRVX_TEST_), copies a few rows each way and drops them again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FirebirdFixture.h"
#include "db/Driver.h"
#include "schema/CatalogueSql.h"
#include "transfer/Session.h"

using namespace trovix;

namespace {

constexpr const char* kEnv = "TROVIX_TEST_ORACLE";
constexpr const char* kTable = "TRVX_TEST_CARS";
constexpr const char* kSequence = "TRVX_TEST_SEQ";

struct OracleLogin {
    std::string User, Password, Database;  // Database: host:port/service
};

// user/password@host:port/service; nullopt when the text is not of that form.
std::optional<OracleLogin> ParseLogin(const std::string& text) {
    const std::size_t slash = text.find('/');
    const std::size_t at = text.find('@', slash == std::string::npos ? 0 : slash);
    if (slash == std::string::npos || at == std::string::npos || slash == 0 || at == slash + 1 ||
        at + 1 == text.size())
        return std::nullopt;
    return OracleLogin{text.substr(0, slash), text.substr(slash + 1, at - slash - 1), text.substr(at + 1)};
}

ParamText OracleParams(const OracleLogin& login) {
    ParamText p;
    p.Set("DB_TYPE", "3");
    p.Set("DriverID", "ORA");
    p.Set("Database", login.Database);
    p.Set("User_Name", login.User);
    p.Set("Password", login.Password);
    return p;
}

// The table on Oracle, in the product's tablespace, with an index, the
// sequence and a trigger that takes the key from it.
const std::vector<std::string> kOracleSchema = {
    "CREATE TABLE TRVX_TEST_CARS (ID NUMBER(10) NOT NULL, NAME VARCHAR2(40), PHOTO BLOB, "
    "SEEN TIMESTAMP, PRICE NUMBER(10,2), CONSTRAINT TRVX_TEST_CARS_PK PRIMARY KEY (ID) "
    "USING INDEX TABLESPACE TSVORKA) TABLESPACE TSVORKA",
    "CREATE INDEX TRVX_TEST_CARS_NAME ON TRVX_TEST_CARS (NAME) TABLESPACE TSVORKA",
    "CREATE SEQUENCE TRVX_TEST_SEQ START WITH 1",
    "CREATE TRIGGER TRVX_TEST_CARS_BI BEFORE INSERT ON TRVX_TEST_CARS FOR EACH ROW "
    "WHEN (NEW.ID IS NULL) BEGIN SELECT TRVX_TEST_SEQ.NEXTVAL INTO :NEW.ID FROM DUAL; END;",
};

const std::vector<std::string> kOracleDrops = {
    "DROP TABLE TRVX_TEST_CARS PURGE",
    "DROP SEQUENCE TRVX_TEST_SEQ",
};

// The same table on Firebird, with its generator and trigger.
std::vector<std::string> FirebirdSchema(bool withRows) {
    std::vector<std::string> s = {
        "CREATE TABLE TRVX_TEST_CARS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), "
        "PHOTO BLOB SUB_TYPE 0, SEEN TIMESTAMP, PRICE DOUBLE PRECISION)",
        "CREATE INDEX TRVX_TEST_CARS_NAME ON TRVX_TEST_CARS (NAME)",
        "CREATE GENERATOR TRVX_TEST_SEQ",
        "CREATE TRIGGER TRVX_TEST_CARS_BI FOR TRVX_TEST_CARS ACTIVE BEFORE INSERT POSITION 0 AS BEGIN "
        "IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(TRVX_TEST_SEQ, 1); END",
    };
    if (withRows) {
        s.push_back("INSERT INTO TRVX_TEST_CARS VALUES (1, 'Volga', x'FFD8FF00', '2024-05-17 09:03:11', 12.5)");
        s.push_back("INSERT INTO TRVX_TEST_CARS VALUES (2, NULL, NULL, NULL, NULL)");
        s.push_back("INSERT INTO TRVX_TEST_CARS VALUES (41, 'Чайка', x'00', '1999-12-31 23:59:59', 0.25)");
        s.push_back("SET GENERATOR TRVX_TEST_SEQ TO 41");
    }
    return s;
}

class OracleServerTest : public test::FirebirdFixture {
protected:
    void SetUp() override {
        FirebirdFixture::SetUp();
        const char* text = std::getenv(kEnv);
        if (!text || !*text)
            GTEST_SKIP() << "No Oracle server: set " << kEnv
                         << "=user/password@host:port/service to run these tests against one.";
        const std::optional<OracleLogin> parsed = ParseLogin(text);
        ASSERT_TRUE(parsed) << kEnv << " must read user/password@host:port/service";
        login = *parsed;
        if (!db::DriverRegistry::Find("ORA"))
            GTEST_SKIP() << "This build has no Oracle driver (DriverID ORA): " << db::MissingDriverReason("ORA");

        admin = std::make_unique<db::Connection>("oracle_test_admin");
        admin->SetParams(OracleParams(login));
        admin->Open();
        if (Rows(*admin, catalogue::oracle::TablespaceExists(catalogue::kOracleTablespace)).empty())
            GTEST_SKIP() << "The Oracle user has no tablespace " << catalogue::kOracleTablespace
                         << ": create it (or grant a quota on it) to run these tests.";
        DropOracleObjects();
        for (const std::string& sql : kOracleSchema) admin->Execute(sql);
    }
    void TearDown() override {
        if (admin && admin->Connected()) DropOracleObjects();
        admin.reset();
        FirebirdFixture::TearDown();
    }

    void DropOracleObjects() {
        for (const std::string& sql : kOracleDrops) {
            try {
                admin->Execute(sql);
            } catch (const std::exception&) {
                // Not there: nothing left from an earlier run.
            }
        }
    }

    void RunTable(const TTransferContext& ctx) {
        TQueryThread r(ctx, Options({kTable}), host);
        host.Run(r);
        EXPECT_TRUE(host.Has(std::string("Перенос данных из таблицы ") + kTable + " прошел успешно."))
            << host.Joined();
    }

    std::string OracleState(const std::string& sql) { return Value(*admin, sql); }

    OracleLogin login;
    std::unique_ptr<db::Connection> admin;
};

}  // namespace

TEST_F(OracleServerTest, FirebirdToOracleAndBack) {
    // Firebird -> Oracle.
    Create(Params("source.fdb"), FirebirdSchema(true));
    dm->DBSource.SetParams(Params("source.fdb"));
    dm->DBSource.Open();
    dm->DBTarget.SetParams(OracleParams(login));
    dm->DBTarget.Open();
    TTransferContext ctx = OpenAndCompare(kDbKindFirebird, "source", kDbKindOracle, kTargetConfig);
    ASSERT_TRUE(metadataErrors.empty()) << metadataErrors.front();
    const TTbl* oracleTable = targetTables.Find(kTable);
    ASSERT_NE(oracleTable, nullptr);
    ASSERT_TRUE(oracleTable->Compatible);
    ASSERT_NE(oracleTable->Triggers.Find("TRVX_TEST_CARS_BI"), nullptr);
    ASSERT_NE(oracleTable->Triggers.Find("TRVX_TEST_CARS_BI")->Generator, nullptr);
    EXPECT_EQ(oracleTable->Triggers.Find("TRVX_TEST_CARS_BI")->Generator->Name, kSequence);
    RunTable(ctx);

    EXPECT_EQ(Rows(*admin, "SELECT ID, NAME, PHOTO, PRICE FROM TRVX_TEST_CARS ORDER BY ID"),
              (std::vector<std::string>{"1|Volga|\xFF\xD8\xFF" + std::string(1, '\0') + "|12.5", "2|<null>|<null>|<null>",
                                        "41|Чайка|" + std::string(1, '\0') + "|0.25"}));
    // The sequence goes on after the source's generator; the index is back,
    // the trigger on; nothing passing is left.
    EXPECT_EQ(OracleState("SELECT LAST_NUMBER FROM USER_SEQUENCES WHERE SEQUENCE_NAME='TRVX_TEST_SEQ'"), "42");
    EXPECT_EQ(OracleState("SELECT count(*) FROM USER_SEQUENCES WHERE SEQUENCE_NAME LIKE 'TRVX$SEQ$%'"), "0");
    EXPECT_EQ(OracleState("SELECT STATUS FROM USER_INDEXES WHERE INDEX_NAME='TRVX_TEST_CARS_NAME'"), "VALID");
    EXPECT_EQ(OracleState("SELECT STATUS FROM USER_TRIGGERS WHERE TRIGGER_NAME='TRVX_TEST_CARS_BI'"), "ENABLED");

    // Oracle -> Firebird: the rows just written come back into an empty
    // Firebird table.
    dm->DBSource.Close();
    dm->DBTarget.Close();
    host.Reset();
    sourceTables.Clear();
    targetTables.Clear();
    Create(Params("target.fdb"), FirebirdSchema(false));
    dm->DBSource.SetParams(OracleParams(login));
    dm->DBSource.Open();
    dm->DBTarget.SetParams(Params("target.fdb"));
    dm->DBTarget.Open();
    ctx = OpenAndCompare(kDbKindOracle, "source", kDbKindFirebird, kTargetConfig);
    ASSERT_TRUE(metadataErrors.empty()) << metadataErrors.front();
    ASSERT_TRUE(targetTables.Find(kTable)->Compatible);
    RunTable(ctx);

    check = std::make_unique<db::Connection>("oracle_test_check");
    check->SetParams(Params("target.fdb"));
    check->Open();
    EXPECT_EQ(Rows(*check, "SELECT ID, NAME, PHOTO, PRICE FROM TRVX_TEST_CARS ORDER BY ID"),
              (std::vector<std::string>{"1|Volga|\xFF\xD8\xFF" + std::string(1, '\0') + "|12.5", "2|<null>|<null>|<null>",
                                        "41|Чайка|" + std::string(1, '\0') + "|0.25"}));
    // A sequence not yet used in the source's session is read with NEXTVAL,
    // which moves it on by one.
    EXPECT_EQ(Value(*check, "SELECT gen_id(TRVX_TEST_SEQ, 0) FROM rdb$database"), "42");
    EXPECT_EQ(TriggerInactive("TRVX_TEST_CARS_BI"), "0");
    EXPECT_EQ(IndexInactive("TRVX_TEST_CARS_NAME"), "0");
}
