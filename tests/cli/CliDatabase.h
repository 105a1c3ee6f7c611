#pragma once
// What the tests of trovix-cli read back from the databases a run wrote.

#include <string>

#include "db/Connection.h"
#include "db/ValueConvert.h"
#include "platform/ParamText.h"

namespace trovix::test {

// The first value of a query's first row as text ("<none>" without rows),
// on a connection of its own to the configuration's database.
inline std::string FirstValue(const std::string& config, const std::string& sql) {
    db::Connection c("cli_query");
    c.SetParams(ParamText(config));
    c.Open();
    auto cursor = c.OpenCursor(sql);
    db::Block b;
    cursor->Fetch(b, 10);
    std::string v = b.Rows() ? db::ValueAsText(b.Data[0], 0) : std::string("<none>");
    cursor->Close();
    return v;
}

}  // namespace trovix::test
