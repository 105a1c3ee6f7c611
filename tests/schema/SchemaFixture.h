#pragma once
// The schema layer's test frame: a private registry and program folder, a
// data module whose error handler collects every report, and helpers to make
// embedded Firebird databases in the test's temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/UniversalQuery.h"
#include "db/Connection.h"
#include "platform/ParamText.h"
#include "schema/DataModule.h"
#include "support/FirebirdFiles.h"
#include "support/TempDir.h"

namespace trovix::test {

struct Report {
    std::string Context;
    std::string Message;  // empty when the handler got no error object
};

class SchemaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path home = dir_.Path() / "home";
        std::filesystem::create_directories(home);
        setenv("TROVIX_REGISTRY", dir_.File("registry.reg").c_str(), 1);
        setenv("TROVIX_HOME", home.c_str(), 1);
        dm_ = std::make_unique<TDM>();
        dm_->SetErrorHandler([this](const std::string& context, const std::exception* error) {
            reports_.push_back({context, error ? error->what() : ""});
        });
    }
    void TearDown() override {
        TUniversalQuery::SetQueryLostConnection(false);
        dm_.reset();
        unsetenv("TROVIX_REGISTRY");
        unsetenv("TROVIX_HOME");
    }

    // Connection parameters of an embedded Firebird database in the
    // temporary folder, opened as `user` (embedded access trusts the name).
    ParamText FbParams(const std::string& file, const std::string& user = "SYSDBA") const {
        return EmbeddedFbParams(dir_.File(file), user);
    }

    // Creates the database and runs the statements, each committed alone.
    void CreateFbDatabase(const std::string& file, const std::vector<std::string>& statements) const {
        CreateEmbeddedFb(FbParams(file), statements);
    }

    // Gives `connection` the database's parameters and opens it.
    static void OpenAs(db::Connection& connection, const ParamText& params) {
        connection.SetParams(params);
        connection.Open();
    }

    // The contexts reported so far, in order.
    std::vector<std::string> Contexts() const {
        std::vector<std::string> c;
        for (const Report& r : reports_) c.push_back(r.Context);
        return c;
    }

    TempDir dir_;
    std::unique_ptr<TDM> dm_;
    std::vector<Report> reports_;
};

}  // namespace trovix::test
