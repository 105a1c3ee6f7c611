#pragma once
// How a source column meets its target column when the product schema
// differs between its variants on Firebird/InterBase, Oracle and MS SQL
// Server: a few columns carry other names in other variants, and a few byte
// columns are kept as bytes in one variant and as hexadecimal text in
// another. The block insert binds values by these rules and the comparison
// of source and target matches columns by them.
//
// DB kinds are the codes of a stored configuration: 2 Firebird/InterBase,
// 3 Oracle, 4 MS SQL Server, 0 not determined.
//
// Thread rules: pure functions over fixed tables; callable from any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/DbKind.h"
#include "db/ColumnBuffer.h"
#include "db/Params.h"

namespace trovix {

class TFieldList;

// The target column name of a source column: the renamed column of the
// mapping table when the kind is one of the three systems and the table and
// column (compared in upper case) have a row there; the column unchanged
// otherwise. Callers matching against a known target table use
// ResolveTargetColumn instead.
std::string TargetFieldName(DbKind dbKind, std::string_view table, std::string_view column);

// The target column that a source column is written to. A target table that
// has a column spelled exactly like the source column takes it under that
// name: the rename of TargetFieldName is meant for the older layouts whose
// column really is called otherwise, and applying it to a target of the same
// layout would make an identical table look incompatible and send rows to a
// column that does not exist. Every other column goes by TargetFieldName,
// and a renamed column (eventtype) that the target lacks goes back to its
// historic name (TYPE) where the target has that: the product's newer
// layout copied into its older one. Names are compared exactly.
std::string ResolveTargetColumn(DbKind dbKind, std::string_view table, std::string_view sourceColumn,
                                const std::vector<std::string>& targetColumns);
// The same with the target table's columns from the metadata model; with no
// list (target table unknown) the result is TargetFieldName's.
std::string ResolveTargetColumn(DbKind dbKind, std::string_view table, std::string_view sourceColumn,
                                const TFieldList* targetFields);

// True for the byte columns that travel as hexadecimal text to and from
// Oracle (_CARTAB.PASSW, _CARTAB.RIGHTMASK, _CLIDOORACCESS.DOORS), compared
// in upper case. Called with the target column name.
bool IsHexTextColumn(std::string_view table, std::string_view column);

// Every byte as two upper-case hexadecimal digits. No bytes give a text of
// 22 characters of code 0, which the Oracle variant stores for "no value".
std::string BinToHex(std::string_view bytes);

// Hexadecimal text back to bytes. The byte count is half the text length,
// an exact half rounded to the even neighbour (3 characters give 2 bytes,
// 5 give 2, 1 gives none); a last character without a partner is read alone
// ("414" gives 41 04), one beyond the count is dropped ("41424" gives
// 41 42). Throws std::invalid_argument naming the pair that is not
// hexadecimal; the block being inserted then fails.
std::string HexToBin(std::string_view text);

// Appends the value of a hex-text column (row `row` of the source column) to
// the next slot of an array parameter, converted by the kinds of the run:
//   Oracle target, Firebird/InterBase or MS SQL source: text, BinToHex of the bytes;
//   other target, Oracle source: blob, HexToBin of the text;
//   Oracle target, any other source: text, unchanged;
//   otherwise: blob, the bytes unchanged.
// A source null is taken as empty and never bound as null. The parameter's
// own buffer is used (a referenced buffer is dropped) and its type set to
// ftString or ftBlob. Throws what HexToBin throws.
void SetHexTextParam(db::Param& param, const db::ColumnBuffer& source, std::size_t row,
                     DbKind sourceDbKind, DbKind targetDbKind);

}  // namespace trovix
