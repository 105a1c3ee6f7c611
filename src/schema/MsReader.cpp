// The catalogue reader of MS SQL Server databases. This build does not read
// that catalogue yet: each operation says so through the error handler and
// leaves the list exactly as it was, so that an operator never mistakes an
// unread database for an empty one.

#include <stdexcept>

#include "schema/CatalogueReaders.h"
#include "schema/DataModule.h"
#include "schema/Strings.h"

namespace trovix {

namespace str = schema::strings;

void GetMsTables(TDM& dm, db::Connection&, TTblList&) {
    const std::runtime_error unavailable(str::kMsCatalogueUnavailable);
    dm.ReportError(str::kMsTables, &unavailable);
}

void GetMsTblMetaData(TDM& dm, db::Connection&, TTblList&) {
    const std::runtime_error unavailable(str::kMsCatalogueUnavailable);
    dm.ReportError(str::kMsTblMetaData, &unavailable);
}

}  // namespace trovix
