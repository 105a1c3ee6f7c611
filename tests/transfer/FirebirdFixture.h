#pragma once
// Whole transfers between two real embedded Firebird databases made in the
// test's temporary folder: the data module opens them and reads their
// metadata as the main window does, the comparison marks the compatible
// tables, and a run copies with a TestHost.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestHost.h"
#include "common/UniversalQuery.h"
#include "db/Connection.h"
#include "db/DateTime.h"
#include "db/ValueConvert.h"
#include "platform/ParamText.h"
#include "schema/DataModule.h"
#include "support/FirebirdFiles.h"
#include "support/TempDir.h"
#include "transfer/Compare.h"
#include "transfer/Session.h"
#include "transfer/TransferRun.h"

namespace trovix::test {

class FirebirdFixture : public ::testing::Test {
protected:
    // The name the runs give the target (its journal's key).
    static constexpr const char* kTargetConfig = "target";

    void SetUp() override {
        const std::filesystem::path home = dir.Path() / "home";
        std::filesystem::create_directories(home);
        setenv("TROVIX_REGISTRY", dir.File("registry.reg").c_str(), 1);
        setenv("TROVIX_HOME", home.c_str(), 1);
        dm = std::make_unique<TDM>();
        dm->SetErrorHandler([this](const std::string& context, const std::exception* error) {
            metadataErrors.push_back(context + (error ? std::string(": ") + error->what() : std::string()));
        });
    }
    void TearDown() override {
        check.reset();
        dm.reset();
        TUniversalQuery::SetQueryLostConnection(false);
        unsetenv("TROVIX_REGISTRY");
        unsetenv("TROVIX_HOME");
    }

    ParamText Params(const std::string& file) const { return EmbeddedFbParams(dir.File(file)); }

    static void Create(const ParamText& params, const std::vector<std::string>& statements) {
        CreateEmbeddedFb(params, statements);
    }

    // Makes source.fdb and target.fdb: `common` in both, then the extras.
    void CreatePair(const std::vector<std::string>& common, std::vector<std::string> sourceOnly = {},
                    std::vector<std::string> targetOnly = {}) {
        std::vector<std::string> s = common, t = common;
        s.insert(s.end(), sourceOnly.begin(), sourceOnly.end());
        t.insert(t.end(), targetOnly.begin(), targetOnly.end());
        Create(Params("source.fdb"), s);
        Create(Params("target.fdb"), t);
    }

    // Opens both through the data module, reads the metadata and compares,
    // as opening source and target in the main window does.
    void OpenPair() {
        if (!dm->DBSource.Connected()) {
            dm->DBSource.SetParams(Params("source.fdb"));
            dm->DBSource.Open();
            dm->DBTarget.SetParams(Params("target.fdb"));
            dm->DBTarget.Open();
        }
        ReadMetadata();
        if (!check) {
            check = std::make_unique<db::Connection>("transfer_test_check");
            check->SetParams(Params("target.fdb"));
            check->Open();
        }
    }

    // Reads and compares through the session, as the window and the
    // command line do after opening.
    void ReadMetadata() {
        OpenAndCompare(sourceKind, "source", targetKind, kTargetConfig);
        ASSERT_TRUE(metadataErrors.empty()) << metadataErrors.front();
    }

    // Reads the tables of the data module's two open connections of these
    // kinds, restores what an interrupted run left on the target, reads the
    // target's state and compares; the context of a run over them.
    TTransferContext OpenAndCompare(DbKind fromKind, const std::string& sourceConfig, DbKind toKind,
                                    const std::string& targetConfig) {
        TTransferSession session(*dm, sourceTables, targetTables);
        session.Adopt(TTransferSession::Side::Source, fromKind, sourceConfig);
        session.Adopt(TTransferSession::Side::Target, toKind, targetConfig);
        session.ReadTables(TTransferSession::Side::Source);
        session.ReadTables(TTransferSession::Side::Target);
        restore = session.ReadTargetState(JournalReportTo(host));
        entries = session.Entries();
        session.SetAllowRounding(allowRounding);
        session.Compare(entries);
        return session.Context();
    }

    // The session over the data module's connections, as sourceKind and
    // targetKind say they are.
    TTransferSession Session() {
        TTransferSession session(*dm, sourceTables, targetTables);
        session.Adopt(TTransferSession::Side::Source, sourceKind, "source");
        session.Adopt(TTransferSession::Side::Target, targetKind, kTargetConfig);
        return session;
    }

    TTransferContext Context() { return Session().Context(); }

    // Options with these tables ticked (the others listed unticked).
    TTransferOptions Options(const std::vector<std::string>& ticked) const {
        TTransferOptions o;
        for (const std::string& e : entries) {
            bool on = false;
            for (const std::string& t : ticked) on = on || t == e;
            o.Tables.push_back({e, on});
        }
        for (const std::string& t : ticked) {
            bool listed = false;
            for (const std::string& e : entries) listed = listed || t == e;
            if (!listed) o.Tables.push_back({t, true});
        }
        o.StartDir = dir.Path().string() + "/";
        return o;
    }

    // Runs a transfer; `run` is reachable from the host's callbacks meanwhile.
    void Run(const TTransferOptions& options) {
        TQueryThread r(Context(), options, host);
        run = &r;
        host.Run(r);
        run = nullptr;
    }

    // Rows of a query as texts "v1|v2|...", null as "<null>", bytes as they are.
    std::vector<std::string> Rows(db::Connection& c, const std::string& sql) const {
        std::vector<std::string> out;
        auto cursor = c.OpenCursor(sql);
        db::Block b;
        while (cursor->Fetch(b, 1000) > 0) {
            for (std::size_t r = 0; r < b.Rows(); ++r) {
                std::string line;
                for (std::size_t i = 0; i < b.Data.size(); ++i) {
                    if (i) line += '|';
                    line += b.Data[i].IsNull(r) ? std::string("<null>") : db::ValueAsText(b.Data[i], r, b.Columns[i].Type);
                }
                out.push_back(line);
            }
        }
        cursor->Close();
        return out;
    }
    std::string Value(db::Connection& c, const std::string& sql) const {
        const std::vector<std::string> r = Rows(c, sql);
        return r.empty() ? std::string("<none>") : r.front();
    }
    std::int64_t Count(db::Connection& c, const std::string& table) const {
        return std::stoll(Value(c, "SELECT count(*) FROM " + table));
    }
    // RDB$TRIGGER_INACTIVE / RDB$INDEX_INACTIVE of the target, "1" when off.
    std::string TriggerInactive(const std::string& name) const {
        return Value(*check, "SELECT COALESCE(RDB$TRIGGER_INACTIVE, 0) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME='" +
                                 name + "'");
    }
    std::string IndexInactive(const std::string& name) const {
        return Value(*check, "SELECT COALESCE(RDB$INDEX_INACTIVE, 0) FROM RDB$INDICES WHERE RDB$INDEX_NAME='" +
                                 name + "'");
    }

    TempDir dir;
    std::unique_ptr<TDM> dm;
    std::vector<std::string> metadataErrors;
    TTblList sourceTables, targetTables;
    std::vector<std::string> entries;
    // The systems of the data module's source and target connections.
    DbKind sourceKind = kDbKindFirebird;
    DbKind targetKind = kDbKindFirebird;
    // The comparison lets tables through whose target rounds a column.
    bool allowRounding = false;
    // What opening the target found of an interrupted run.
    TRestoreResult restore = TRestoreResult::NoJournal;
    std::unique_ptr<db::Connection> check;  // a third attachment to the target
    TestHost host;
    TQueryThread* run = nullptr;
};

}  // namespace trovix::test
