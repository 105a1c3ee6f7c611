/*
 * Reads a parameter list's DB_TYPE as a kind through DbKindOfText.
 */
#include "common/DbKind.h"

#include "platform/Text.h"

namespace trovix {

DbKind DbKindOf(const ParamText& params) {
    return DbKindOfText(params.Value("DB_TYPE"));
}

}  // namespace trovix
