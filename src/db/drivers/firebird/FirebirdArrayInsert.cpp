#include "db/drivers/firebird/FirebirdArrayInsert.h"

#include <ibase.h>

#include <algorithm>
#include <bit>

#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "db/drivers/firebird/FirebirdSql.h"
#include "platform/Text.h"

namespace trovix::db::firebird {

namespace {
constexpr char kMarker = '\x01';
constexpr unsigned kMinInline = 64;
constexpr std::size_t kMinRetryRows = 16;
constexpr std::size_t kMaxBlockTexts = 64;
// A block's message and a variable of every declared size make up most of
// its request on the server, which Firebird 3 refuses beyond 10 MB ("request
// size limit exceeded") and keeps for as long as the statement stays
// prepared. Every row of a block declares its inline blobs at the block's
// largest, so one row of large blobs among small ones would make a block of
// 255 rows declare megabytes a column: blocks are cut to stay within this.
constexpr std::size_t kMaxBlockMessageBytes = 4u << 20;

std::string Name(char kind, std::size_t r, std::size_t k) {
    std::string s(1, kind);
    s += std::to_string(r);
    s += '_';
    s += std::to_string(k);
    return s;
}

// Errors after which neither a smaller block nor a row-by-row replay can
// help: the link is gone, or the person asked the statement to stop.
bool EndsTheExecution(const DbError& e) {
    return e.Category() == DbErrorCategory::ConnectionLost || e.Category() == DbErrorCategory::Cancelled ||
           e.Category() == DbErrorCategory::LockWait;
}
}  // namespace

ArrayExecution::ArrayExecution(FirebirdConnection& c, std::string_view sql, Prepared& single,
                               const std::vector<const Param*>& bound, Firebird::ITransaction* tra,
                               bool insertValues)
    : c_(c),
      sql_(sql),
      single_(single),
      bound_(bound),
      tra_(tra),
      insertValues_(insertValues),
      writer_({std::addressof(c.St()), c.Att(), tra, &c.Codec(), &c.Cs()}) {
    if (sql.find(kMarker) != std::string_view::npos) return;
    const ParsedSql marked = ParseNamedParams(StripTerminator(sql), std::string_view(&kMarker, 1));
    if (marked.Names.size() != bound.size()) return;
    std::string_view rest = marked.Sql;
    for (;;) {
        const std::size_t at = rest.find(kMarker);
        pieces_.emplace_back(rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
}

bool ArrayExecution::Suits(const Prepared& single, const Charsets& cs) {
    if (single.Type != isc_info_sql_stmt_insert && single.Type != isc_info_sql_stmt_update &&
        single.Type != isc_info_sql_stmt_delete)
        return false;
    if (!single.OutSlots.empty()) return false;
    return std::all_of(single.InSlots.begin(), single.InSlots.end(),
                       [&cs](const FieldSlot& f) { return !DeclareType(f, cs).empty(); });
}

std::size_t ArrayExecution::InlineLimit(std::size_t k) const {
    // Text of a character set is declared in characters: the VARCHAR must
    // stay within the server's byte limit at the most bytes per character.
    // A value of s UTF-8 bytes never has more than s characters.
    const std::size_t limit = c_.InlineInsertLimit();
    if (!IsCharsetTextBlob(single_.InSlots[k])) return limit;
    return std::min<std::size_t>(limit, kMaxVarcharBytes / c_.Cs().AttachBytesPerChar);
}

std::size_t ArrayExecution::RawSize(std::size_t k, std::size_t row) {
    const ColumnBuffer& v = bound_[k]->Values();
    const std::size_t slot = v.Rows() == 1 ? 0 : row;
    if (v.Kind() == Storage::Text || v.Kind() == Storage::Bytes) return v.Bytes(slot).size();
    return ValueAsText(v, slot, bound_[k]->Type()).size();
}

std::vector<ArrayExecution::BlobPlan> ArrayExecution::Plan(std::size_t start, std::size_t n) {
    std::vector<BlobPlan> plans(bound_.size());
    for (std::size_t k = 0; k < bound_.size(); ++k) {
        BlobPlan& p = plans[k];
        p.IsBlob = single_.InSlots[k].Type == SQL_BLOB;
        if (!p.IsBlob) continue;
        const ColumnBuffer& v = bound_[k]->Values();
        const std::size_t limit = InlineLimit(k);
        std::size_t largestInline = 0;
        bool anyInline = false;
        for (std::size_t r = start; r < start + n; ++r) {
            if (v.IsNull(v.Rows() == 1 ? 0 : r)) continue;
            const std::size_t size = RawSize(k, r);
            if (size <= limit) {
                anyInline = true;
                largestInline = std::max(largestInline, size);
            } else {
                p.Large = true;
            }
        }
        // Declared sizes are rounded up to powers of two so that a handful of
        // block shapes serve every block; a column null in every row still
        // needs one parameter to name.
        if (anyInline || !p.Large) {
            const std::size_t bucket = std::bit_ceil(std::max<std::size_t>(largestInline, kMinInline));
            p.InlineBytes = static_cast<unsigned>(std::min(bucket, std::max<std::size_t>(limit, kMinInline)));
        }
    }
    return plans;
}

std::size_t ArrayExecution::DeclaredRowBytes(const std::vector<BlobPlan>& plans) const {
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < plans.size(); ++k) {
        const BlobPlan& p = plans[k];
        if (!p.IsBlob) {
            bytes += single_.InSlots[k].Length + 2;
            continue;
        }
        if (p.InlineBytes > 0) bytes += p.InlineBytes + 2;
        if (p.Large) bytes += sizeof(ISC_QUAD);
    }
    return std::max<std::size_t>(bytes, 1);
}

std::string ArrayExecution::BuildText(std::size_t n, const std::vector<BlobPlan>& plans) const {
    const std::size_t k = bound_.size();
    std::string t;
    t.reserve(n * (k * 48 + sql_.size() + 40) + 128);
    t += "EXECUTE BLOCK (";
    bool first = true;
    auto declare = [&](const std::string& name, const std::string& type) {
        if (!first) t += ", ";
        first = false;
        t += name;
        t += ' ';
        t += type;
        t += " = ?";
    };
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t j = 0; j < k; ++j) {
            const FieldSlot& f = single_.InSlots[j];
            const BlobPlan& p = plans[j];
            if (!p.IsBlob) {
                declare(Name('P', r, j), DeclareType(f, c_.Cs()));
                continue;
            }
            if (p.InlineBytes > 0)
                declare(Name('P', r, j), "VARCHAR(" + std::to_string(p.InlineBytes) + ") CHARACTER SET " +
                                             (IsCharsetTextBlob(f) ? c_.Cs().AttachName : std::string("OCTETS")));
            if (p.Large) declare(Name('B', r, j), DeclareType(f, c_.Cs()));
        }
    }
    // Dialect 1 knows no BIGINT.
    t += ")\nRETURNS (RC_ ";
    t += c_.Dialect() == 1 ? "INTEGER" : "BIGINT";
    t += ")\nAS BEGIN\nRC_ = 0;\n";
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t j = 0; j < pieces_.size(); ++j) {
            t += pieces_[j];
            if (j + 1 == pieces_.size()) break;
            const BlobPlan& p = plans[j];
            if (!p.IsBlob || (p.InlineBytes > 0 && !p.Large)) {
                t += ':';
                t += Name('P', r, j);
            } else if (p.InlineBytes == 0) {
                t += ':';
                t += Name('B', r, j);
            } else {
                t += "COALESCE(:" + Name('B', r, j) + ", :" + Name('P', r, j) + ")";
            }
        }
        // The line break ends a trailing "--" comment of the statement.
        // An INSERT ... VALUES stores one row or fails (which fails the
        // block): its rows are counted once, not statement by statement.
        t += insertValues_ ? "\n;\n" : "\n;\nRC_ = RC_ + ROW_COUNT;\n";
    }
    if (insertValues_) t += "RC_ = " + std::to_string(n) + ";\n";
    // One row with the count: execute() fetches it as a singleton.
    t += "SUSPEND;\nEND";
    return t;
}

std::int64_t ArrayExecution::Run(std::size_t offset, std::size_t rows, std::size_t perCall) {
    std::size_t limit = pieces_.empty() ? 0 : std::min(perCall, FirebirdConnection::kMaxBlockRows);
    if (auto it = c_.blockLimit_.find(sql_); it != c_.blockLimit_.end()) limit = std::min(limit, it->second);
    std::int64_t affected = 0;
    std::size_t pos = offset;
    const std::size_t end = offset + rows;
    // Rows of the next block when its message must be smaller (that block only).
    std::size_t messageRows = end;
    while (pos < end) {
        const std::size_t n = std::min({limit, end - pos, messageRows});
        messageRows = end;
        if (n <= 1) {
            // A row alone goes as the plain statement; so does the rest once
            // blocks have failed down to nothing.
            const std::size_t now = limit <= 1 ? end - pos : 1;
            affected += c_.ExecuteRows(single_, bound_, pos, now, tra_, insertValues_);
            pos += now;
            continue;
        }
        try {
            affected += RunBlock(pos, n);
            pos += n;
        } catch (const MessageTooLarge& m) {
            messageRows = m.Rows;
        } catch (const TextTooLong& t) {
            // Later blocks of this statement start from the rows that fit.
            limit = t.Rows;
            c_.blockLimit_[sql_] = limit;
        } catch (const PrepareFailed& f) {
            if (EndsTheExecution(f.Error)) throw f.Error;
            limit = limit > kMinRetryRows ? limit / 2 : 0;
            c_.blockLimit_[sql_] = limit;
        }
    }
    return affected;
}

std::int64_t ArrayExecution::RunBlock(std::size_t start, std::size_t n) {
    const std::vector<BlobPlan> plans = Plan(start, n);
    if (const std::size_t perRow = DeclaredRowBytes(plans); perRow * n > kMaxBlockMessageBytes)
        throw MessageTooLarge{std::max<std::size_t>(kMaxBlockMessageBytes / perRow, 1)};
    // The shape of the block: its rows and the declarations of its blobs.
    std::string key = sql_;
    key += '\0';
    key += std::to_string(n);
    for (const BlobPlan& p : plans) {
        if (!p.IsBlob) continue;
        key += p.Large ? ",L" : ",";
        key += std::to_string(p.InlineBytes);
    }
    auto known = c_.blockTexts_.find(key);
    if (known == c_.blockTexts_.end()) {
        std::string built = BuildText(n, plans);
        if (built.size() > FirebirdConnection::kMaxStatementBytes) {
            // Every row adds about the same text: the rows that fit, less
            // one for the header's share (fewer again if still too long).
            const std::size_t fit = n * FirebirdConnection::kMaxStatementBytes / built.size();
            throw TextTooLong{fit > 2 ? fit - 1 : 1};
        }
        if (c_.blockTexts_.size() >= kMaxBlockTexts) c_.blockTexts_.clear();
        known = c_.blockTexts_.emplace(std::move(key), std::move(built)).first;
    }
    const std::string& text = known->second;
    std::unique_ptr<Prepared> blk;
    try {
        blk = c_.TakeStatement(text, tra_);
    } catch (const DbError& e) {
        throw PrepareFailed{e};
    }
    if (blk->OutSlots.size() != 1) throw DbError("internal error: unexpected shape of the EXECUTE BLOCK");

    Status& st = c_.St();
    msg_.resize(blk->InLength);
    unsigned char* msg = msg_.data();
    std::size_t field = 0;
    try {
        for (std::size_t r = 0; r < n; ++r) {
            const std::size_t row = start + r;
            for (std::size_t k = 0; k < bound_.size(); ++k) {
                const Param& prm = *bound_[k];
                const ColumnBuffer& v = prm.Values();
                const std::size_t slot = v.Rows() == 1 ? 0 : row;
                const BlobPlan& p = plans[k];
                if (!p.IsBlob) {
                    writer_.Write(v, slot, prm.Type(), blk->InSlots[field++], msg, prm.Name(),
                                  static_cast<std::int64_t>(row));
                    continue;
                }
                const FieldSlot* inl = p.InlineBytes > 0 ? &blk->InSlots[field++] : nullptr;
                const FieldSlot* id = p.Large ? &blk->InSlots[field++] : nullptr;
                if (v.IsNull(slot)) {
                    if (inl) SetNullField(msg, *inl, true);
                    if (id) SetNullField(msg, *id, true);
                    continue;
                }
                const bool fits = RawSize(k, row) <= InlineLimit(k);
                const std::string_view bytes =
                    writer_.PrepareBytes(v, slot, prm.Type(), single_.InSlots[k], prm.Name(),
                                         static_cast<std::int64_t>(row));
                if (fits) {
                    writer_.WriteVarying(bytes, *inl, msg, prm.Name(), static_cast<std::int64_t>(row));
                    if (id) SetNullField(msg, *id, true);
                } else {
                    const ISC_QUAD q = writer_.CreateBlob(bytes, static_cast<std::int64_t>(row));
                    std::memcpy(msg + id->Offset, &q, sizeof q);
                    SetNullField(msg, *id, false);
                    if (inl) SetNullField(msg, *inl, true);
                }
            }
        }
    } catch (...) {
        c_.GiveStatement(std::move(blk));
        throw;
    }

    std::vector<unsigned char> out(blk->OutLength);
    try {
        c_.ExecuteWaiting(st, [&] { blk->Stmt->execute(&st, tra_, blk->In.Get(), msg, blk->Out.Get(), out.data()); });
    } catch (...) {
        c_.GiveStatement(std::move(blk));
        throw;
    }
    if (st.Failed()) {
        DbError e = st.Error();
        c_.GiveStatement(std::move(blk));
        if (EndsTheExecution(e)) throw e;
        Probe(start, n, e);
    }
    const std::int64_t count = IntField(out.data(), blk->OutSlots[0]);
    c_.GiveStatement(std::move(blk));
    return count;
}

void ArrayExecution::Probe(std::size_t start, std::size_t n, const DbError& blockError) {
    // The block failed as a whole and the server rolled it back. Replaying its
    // rows one by one under a savepoint finds the row at fault and the
    // server's message for it; the savepoint then undoes the replay.
    Status& st = c_.St();
    try {
        c_.ExecuteText("SAVEPOINT TRVX_PROBE", tra_);
    } catch (const DbError&) {
        throw blockError.WithFailedRow(-1);
    }
    std::vector<unsigned char> msg;
    std::vector<unsigned char> out(single_.OutLength);
    for (std::size_t row = start; row < start + n; ++row) {
        c_.EncodeRow(writer_, single_, bound_, row, msg);
        single_.Stmt->execute(&st, tra_, single_.In.Get(), msg.data(), nullptr, nullptr);
        if (st.Failed()) {
            DbError e = st.Error(static_cast<std::int64_t>(row));
            try {
                c_.ExecuteText("ROLLBACK TO SAVEPOINT TRVX_PROBE", tra_);
                c_.ExecuteText("RELEASE SAVEPOINT TRVX_PROBE", tra_);
            } catch (const DbError&) {
                // The row's own error says more than a failed cleanup.
            }
            throw e;
        }
    }
    c_.ExecuteText("ROLLBACK TO SAVEPOINT TRVX_PROBE", tra_);
    c_.ExecuteText("RELEASE SAVEPOINT TRVX_PROBE", tra_);
    throw blockError.WithFailedRow(-1);
}

}  // namespace trovix::db::firebird
