/*
 * Holds the out-of-line list helpers: the case-blind duplicate check for index columns and the
 * collection of table names.
 */
#include "schema/Lists.h"

#include "platform/Text.h"

namespace trovix {

bool TIndex::AddColumn(std::string_view name) {
    // A linear scan, so adding "id" after "ID" returns false and leaves Columns unchanged.
    for (const std::string& c : Columns)
        if (IEqualsUtf8(c, name)) return false;
    Columns.emplace_back(name);
    return true;
}

bool TTblList::GetNames(std::vector<std::string>& names) const {
    // Cleared first, so earlier contents never mix with the names.
    names.clear();
    for (const TTbl& t : *this) names.push_back(t.Name);
    return true;
}

}  // namespace trovix
