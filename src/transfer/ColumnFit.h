#pragma once
// Whether a target column keeps the source column's values as they are. The
// type codes of the comparison (Compare.h) say whether the copy can bind a
// source value for the target at all; this says what the target then does to
// it without a word: a smaller decimal scale, a single-precision float, an
// integer column for fractional values round every value, and the insert
// succeeds. Narrowings where a value that does not fit is refused by the
// server (integers, decimal digits before the point, text lengths) are no
// concern here: the copy fails instead of changing a value.
//
// Time stamps lose their finer fractions of a second by design between the
// product's systems (MS SQL Server's datetime keeps 1/300 s, Oracle's DATE
// whole seconds): that is told, never refused.
//
// Thread rules: pure functions; callable from any thread.

#include <string>

#include "common/DbKind.h"

namespace trovix {

struct TField;

struct TColumnFit {
    enum class Kind {
        Exact,        // every value arrives as it is
        Rounds,       // the target rounds the values (refused unless allowed)
        TimeCoarser,  // the target keeps fewer fractions of a second (told)
    };
    Kind Fit = Kind::Exact;
    // What becomes of the values ("дробная часть пропадает", "время
    // хранится с точностью до 1/300 секунды"); empty when Exact.
    std::string What;
};

// How the target column keeps the values of the source column, the two
// read from databases of these kinds.
TColumnFit ColumnFit(const TField& source, const TField& target, DbKind sourceKind, DbKind targetKind);

// True for a source column of fractional values (a decimal with digits after
// the point, a binary float) whose target column takes whole numbers only.
bool FractionsIntoInteger(const TField& source, const TField& target);

// The column's type as the operator knows it: the server's own type text
// when the driver gave one, else the field type's name.
std::string ColumnTypeText(const TField& field);

}  // namespace trovix
