#include "common/DbKind.h"

#include "platform/Text.h"

namespace trovix {

DbKind DbKindOf(const ParamText& params) {
    int kind = 0;
    return ParseInt(params.Value("DB_TYPE"), kind) ? kind : kDbKindUnknown;
}

}  // namespace trovix
