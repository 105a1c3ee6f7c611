#pragma once
// Steps the catalogue readers share: running a catalogue query row by row
// and handing the error in flight to the data module's error handler.
// Internal to the schema layer.

#include <exception>
#include <string>

#include "common/UniversalQuery.h"
#include "schema/DataModule.h"

namespace trovix::schema {

// Opens the query, hands every row to readRow, stops at the end of the
// result. Errors of the query itself leave through the caller.
template <typename RowReader>
void ForEachRow(TUniversalQuery& q, RowReader readRow) {
    q.OpenQuery();
    q.First();
    while (!q.QueryEof()) {
        readRow();
        q.Next();
    }
}

// Reports the exception being handled under `context`; to be called inside
// a catch block only.
inline void ReportCurrent(const TDM& dm, const std::string& context) {
    try {
        throw;
    } catch (const std::exception& e) {
        dm.ReportError(context, &e);
    } catch (...) {
        dm.ReportError(context, nullptr);
    }
}

}  // namespace trovix::schema
