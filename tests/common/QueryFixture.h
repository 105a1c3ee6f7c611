#pragma once
// The query wrapper's test frame: private registry and program folder, the
// SQL trace and instance logs switched on at level 10, the loggers started,
// and the recording driver registered under the DriverIDs the test connects
// to, all answering from one script.

#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "LogFixture.h"
#include "common/Loggers.h"
#include "common/UniversalQuery.h"
#include "db/Connection.h"
#include "db/testing/RecordingDriver.h"
#include "platform/Folders.h"

namespace trovix::test {

struct Record {
    int Level = 0;
    std::string Text;
};

class QueryFixture : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        sqlLog_ = ProgramName() + "_sql.log";
        instLog_ = ProgramName() + "_inst.log";
        SwitchOn(sqlLog_, 10);
        SwitchOn(instLog_, 10);
        Loggers::Start();
        script_ = std::make_shared<db::recording::RecordingScript>();
    }
    void TearDown() override {
        TUniversalQuery::SetQueryLostConnection(false);
        connections_.clear();
        drivers_.clear();
        Loggers::Stop();
        LogFixture::TearDown();
    }

    // An open connection of that name whose driver answers from the script.
    db::Connection& Connect(const std::string& name, const std::string& params,
                            const std::string& driverId = "REC") {
        bool registered = false;
        for (const auto& d : drivers_) registered = registered || d.first == driverId;
        if (!registered)
            drivers_.emplace_back(driverId,
                                  std::make_unique<db::recording::ScopedRecordingDriver>(driverId, script_));
        auto c = std::make_unique<db::Connection>(name);
        c->SetParams(ParamText(params + "\r\nDriverID=" + driverId));
        c->Open();
        connections_.push_back(std::move(c));
        return *connections_.back();
    }

    db::recording::RecordingScript& Script() { return *script_; }
    // Statements containing the fragment return these rows / fail.
    void Script(const std::string& fragment, db::recording::ResultSet result) {
        script_->Add(db::recording::Rule::Contains(fragment).Returns(std::move(result)));
    }
    void ScriptError(const std::string& fragment, const std::string& message) {
        script_->Add(db::recording::Rule::Contains(fragment).Fails(message, 335544721));
    }
    std::vector<db::recording::Event> Sent() const { return script_->Statements(); }
    std::size_t Fetches() const {
        std::size_t n = 0;
        for (const auto& e : script_->Events()) n += e.Kind == db::recording::EventKind::Fetch;
        return n;
    }

    // ID integer and NAME text, rows 1..n named "n1".."nn".
    static db::recording::ResultSet Numbers(int n) {
        using db::recording::Column;
        db::recording::ResultSet r{{Column("ID", ftInteger), Column("NAME", ftString, 20)}, {}};
        for (int i = 1; i <= n; ++i) r.Rows.push_back({i, "n" + std::to_string(i)});
        return r;
    }

    std::vector<Record> Records(const std::string& file) const {
        std::vector<Record> out;
        for (const std::string& l : Lines(file)) {
            std::smatch m;
            if (!std::regex_match(l, m, RecordPattern())) {
                ADD_FAILURE() << "not a record: " << l;
                continue;
            }
            out.push_back({std::stoi(m[2]), m[4]});
        }
        return out;
    }
    // Trace texts at most at that level, without the logger's banners.
    std::vector<std::string> Trace(int maxLevel = 10) const {
        std::vector<std::string> out;
        for (const Record& r : Records(sqlLog_))
            if (r.Level <= maxLevel && r.Text.rfind("----------", 0) != 0) out.push_back(r.Text);
        return out;
    }
    // Index of the first trace text starting with prefix, or -1.
    int Find(const std::vector<std::string>& trace, const std::string& prefix) const {
        for (std::size_t i = 0; i < trace.size(); ++i)
            if (trace[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        return -1;
    }
    int LevelOf(const std::string& prefix) const {
        for (const Record& r : Records(sqlLog_))
            if (r.Text.rfind(prefix, 0) == 0) return r.Level;
        return -1;
    }

    std::shared_ptr<db::recording::RecordingScript> script_;
    std::string sqlLog_, instLog_;
    std::vector<std::pair<std::string, std::unique_ptr<db::recording::ScopedRecordingDriver>>> drivers_;
    std::vector<std::unique_ptr<db::Connection>> connections_;
};

}  // namespace trovix::test
