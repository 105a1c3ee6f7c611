#pragma once
// The query wrapper's test frame: private registry and program folder, the
// SQL trace and instance logs switched on at level 10, the loggers started,
// and a scripted driver registered under the DriverIDs the test connects to.

#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "LogFixture.h"
#include "ScriptDriver.h"
#include "common/Loggers.h"
#include "common/UniversalQuery.h"
#include "db/Connection.h"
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
        state_ = std::make_shared<ScriptState>();
    }
    void TearDown() override {
        TUniversalQuery::SetQueryLostConnection(false);
        connections_.clear();
        for (const std::string& id : drivers_) db::DriverRegistry::Unregister(id);
        Loggers::Stop();
        LogFixture::TearDown();
    }

    // An open connection of that name whose driver answers from the script.
    db::Connection& Connect(const std::string& name, const std::string& params,
                            const std::string& driverId = "TST") {
        if (!db::DriverRegistry::Find(driverId)) {
            db::DriverRegistry::Register(std::make_shared<ScriptDriver>(driverId, state_));
            drivers_.push_back(driverId);
        }
        auto c = std::make_unique<db::Connection>(name);
        c->SetParams(ParamText(params + "\r\nDriverID=" + driverId));
        c->Open();
        connections_.push_back(std::move(c));
        return *connections_.back();
    }

    void Script(const std::string& fragment, db::Block result) {
        state_->Entries.push_back({fragment, std::move(result), {}});
    }
    void ScriptError(const std::string& fragment, const std::string& message) {
        state_->Entries.push_back({fragment, {}, message});
    }

    // ID integer and NAME text, rows 1..n named "n1".."nn".
    static db::Block Numbers(int n) {
        db::Block b;
        db::ColumnDesc id, name;
        id.Name = "ID";
        id.Type = ftInteger;
        id.SourceType = DataType::dtInt32;
        name.Name = "NAME";
        name.Type = ftString;
        name.SourceType = DataType::dtAnsiString;
        name.Size = 20;
        b.Reset({id, name});
        for (int i = 1; i <= n; ++i) {
            b.Data[0].AppendInt(i);
            b.Data[1].AppendBytes("n" + std::to_string(i));
        }
        return b;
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

    std::shared_ptr<ScriptState> state_;
    std::string sqlLog_, instLog_;
    std::vector<std::unique_ptr<db::Connection>> connections_;
    std::vector<std::string> drivers_;
};

}  // namespace trovix::test
