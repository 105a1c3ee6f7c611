#pragma once
// What every catalogue reader does with its queries: walk a result set row
// by row, and hand the error being handled to the data module's error
// handler under a context text.

#include <exception>
#include <string>

#include "common/UniversalQuery.h"
#include "schema/DataModule.h"

namespace trovix::schema {

// Opens the query, hands every row to readRow, in order.
template <typename RowReader>
void ForEachRow(TUniversalQuery& q, RowReader readRow) {
    q.OpenQuery();
    q.First();
    while (!q.QueryEof()) {
        readRow();
        q.Next();
    }
}

// Reports the exception being handled (call it inside a catch block).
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
