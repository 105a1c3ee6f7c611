#include "db/drivers/firebird/FirebirdCursor.h"

#include <ibase.h>

#include <algorithm>
#include <bit>

#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "db/drivers/firebird/FirebirdSql.h"

namespace trovix::db::firebird {

namespace {
bool IsSelect(const Prepared& p) {
    return p.Type == isc_info_sql_stmt_select || p.Type == isc_info_sql_stmt_select_for_upd;
}
}  // namespace

FirebirdCursor::FirebirdCursor(FirebirdConnection& c, std::string_view sql, const ParamList& params,
                               const CursorOptions& options)
    : conn_(&c), reader_({std::addressof(c.St()), c.Att(), nullptr, &c.Codec(), &c.Cs(), c.Remote()}) {
    try {
        Open(sql, params, options);
    } catch (...) {
        Release(false);
        throw;
    }
}

FirebirdCursor::~FirebirdCursor() {
    try {
        Close();
    } catch (...) {
        // Nothing to report to while being destroyed.
    }
}

void FirebirdCursor::Open(std::string_view sql, const ParamList& params, const CursorOptions& options) {
    if (Firebird::ITransaction* t = conn_->ExplicitTransaction()) {
        tra_ = t;
    } else {
        tra_ = conn_->StartReadTransaction();
        ownTra_ = true;
    }
    ParsedSql parsed;
    if (params.Empty())
        parsed.Sql = std::string(sql);
    else
        parsed = ParseNamedParams(sql, "?");
    const std::vector<const Param*> bound = conn_->BindParams(parsed.Names, params, 1);
    stmt_ = conn_->TakeStatement(parsed.Sql, tra_);
    if (stmt_->InSlots.size() != bound.size())
        throw DbError("The query has " + std::to_string(stmt_->InSlots.size()) + " parameter(s) but " +
                      std::to_string(bound.size()) + " named value(s) were given: " +
                      std::string(sql.substr(0, 200)));
    if (stmt_->OutSlots.empty())
        throw DbError("The statement returns no rows, so it cannot be opened as a query; execute it instead: " +
                      std::string(sql.substr(0, 200)));
    if (!IsSelect(*stmt_) && ownTra_) {
        // EXECUTE PROCEDURE and RETURNING may write: they need a transaction
        // that can, committed when the cursor closes.
        conn_->EndTransaction(tra_, true);
        tra_ = conn_->StartWriteTransaction();
    }
    reader_.SetTransaction(tra_);
    maxBlockBytes_ = options.MaxBlockBytes;

    columns_.clear();
    for (const FieldSlot& f : stmt_->OutSlots) {
        if (f.Type == SQL_ARRAY)
            throw DbError("Column \"" + f.Name + "\" is a Firebird ARRAY, which cannot be read; "
                          "leave it out of the query");
        columns_.push_back(Describe(f, conn_->Cs()));
    }
    std::vector<ColumnDesc> natural = columns_;
    ApplyMapRules(options.MapRules, columns_);
    cols_.clear();
    cols_.resize(columns_.size());
    bool anyBlob = false;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        Col& c = cols_[i];
        c.Main = stmt_->OutSlots[i];
        c.Natural = natural[i].Type;
        c.Convert = StorageOf(natural[i].Type) != StorageOf(columns_[i].Type);
        c.Scratch.Reset(StorageOf(natural[i].Type));
        anyBlob = anyBlob || c.Main.Type == SQL_BLOB;
    }
    fetchSlots_ = stmt_->OutSlots;

    if (anyBlob && IsSelect(*stmt_)) {
        const bool sample =
            options.FitInlineBlobs && conn_->Remote() && options.InlineBlobLimit == 0 && stmt_->InSlots.empty();
        // A sampled read may declare up to the largest VARCHAR: a blob read
        // through the blob calls costs round trips of its own (opening it,
        // reading it), more than the smaller fetch batches of wide rows.
        std::size_t limit = options.InlineBlobLimit != 0 ? options.InlineBlobLimit
                            : sample                     ? kMaxVarcharBytes
                                                         : kDefaultInlineBlobLimit;
        limit = std::min<std::size_t>(limit, kMaxVarcharBytes);
        const std::string inner(StripTerminator(parsed.Sql));
        // The server sends a fetch's rows in batches sized by the declared
        // length of a row, as few as ten rows of two 8 KB blob columns: each
        // batch is a round trip. On a long read, declaring no more than the
        // first rows' blobs need lets a batch carry many more rows; a later
        // larger blob is read through the blob calls. An explicit limit (and
        // embedded access, where no batch crosses a network) keeps the limit.
        TryWrap(inner, sample ? PlanInline(inner, limit)
                              : InlinePlan{std::vector<std::size_t>(cols_.size(), limit),
                                           std::vector<std::size_t>(cols_.size(), 0)});
    }

    Status& st = conn_->St();
    std::vector<unsigned char> in;
    if (!bound.empty()) {
        FieldWriter writer({std::addressof(st), conn_->Att(), tra_, &conn_->Codec(), &conn_->Cs()});
        conn_->EncodeRow(writer, *stmt_, bound, 0, in);
    }
    Firebird::IMessageMetadata* inMd = bound.empty() ? nullptr : stmt_->In.Get();
    buf_.resize(stmt_->OutLength);
    if (IsSelect(*stmt_)) {
        rs_ = stmt_->Stmt->openCursor(&st, tra_, inMd, bound.empty() ? nullptr : in.data(), stmt_->Out.Get(), 0);
        st.Check();
    } else {
        singleton_ = true;
        stmt_->Stmt->execute(&st, tra_, inMd, bound.empty() ? nullptr : in.data(), stmt_->Out.Get(), buf_.data());
        st.Check();
    }
}

std::size_t FirebirdCursor::TextLimit(std::size_t i, std::size_t limit) const {
    // Text blobs with a character set arrive as text of the connection's
    // character set (at most n characters when they hold at most n bytes),
    // and the VARCHAR must stay within the byte limit at the most bytes per
    // character; binary blobs and NONE text as their bytes.
    if (!IsCharsetTextBlob(cols_[i].Main)) return limit;
    return std::min<std::size_t>(limit, kMaxVarcharBytes / conn_->Cs().AttachBytesPerChar);
}

FirebirdCursor::InlinePlan FirebirdCursor::PlanInline(const std::string& inner, std::size_t limit) {
    InlinePlan plan{std::vector<std::size_t>(cols_.size(), limit), std::vector<std::size_t>(cols_.size(), 0)};
    // SELECT COUNT(*), MAX(IIF(OCTET_LENGTH(q.C2) <= n, OCTET_LENGTH(q.C2), 0)),
    //        [binary blobs:] MAX(OCTET_LENGTH(q.C2)), COUNT(IIF(OCTET_LENGTH(q.C2) > n, 1, NULL)), ...
    // FROM (SELECT FIRST k s.* FROM (inner) s (C1, C2, ...)) q
    std::string list = "COUNT(*)", names;
    struct Asked {
        std::size_t Col;
        bool Binary;
    };
    std::vector<Asked> asked;
    std::size_t slots = 1;
    for (std::size_t i = 0; i < cols_.size(); ++i) {
        if (!names.empty()) names += ", ";
        names += "C" + std::to_string(i + 1);
        if (cols_[i].Main.Type != SQL_BLOB) continue;
        const std::string c = "TRVX_Q.C" + std::to_string(i + 1);
        const std::string n = std::to_string(TextLimit(i, limit));
        list += ", MAX(IIF(OCTET_LENGTH(" + c + ") <= " + n + ", OCTET_LENGTH(" + c + "), 0))";
        // Text of a character set is cut by characters, not bytes: its
        // larger values stay with the blob calls.
        const bool binary = !IsCharsetTextBlob(cols_[i].Main);
        if (binary)
            list += ", MAX(OCTET_LENGTH(" + c + ")), COUNT(IIF(OCTET_LENGTH(" + c + ") > " + n + ", 1, NULL))";
        asked.push_back({i, binary});
        slots += binary ? 3 : 1;
    }
    const std::string sql = "SELECT " + list + " FROM (SELECT FIRST " + std::to_string(kInlineSampleRows) +
                            " TRVX_S.* FROM (" + inner + "\n) TRVX_S (" + names + ")) TRVX_Q";
    std::unique_ptr<Prepared> p;
    try {
        p = conn_->TakeStatement(sql, tra_);
    } catch (const DbError&) {
        // Not every query can be a derived table; the limit then stands.
        return plan;
    }
    Status& st = conn_->St();
    std::vector<unsigned char> out(p->OutLength);
    const auto number = [&](std::size_t slot) -> std::int64_t {
        const FieldSlot& f = p->OutSlots[slot];
        if (f.Type != SQL_LONG && f.Type != SQL_INT64) return -1;
        return std::max<std::int64_t>(IntField(out.data(), f), 0);
    };
    if (p->OutSlots.size() == slots && IsSelect(*p)) {
        p->Stmt->execute(&st, tra_, nullptr, nullptr, p->Out.Get(), out.data());
        if (st.Failed()) {
            st.Reset();
        } else {
            const std::int64_t rows = number(0);
            std::size_t slot = 1;
            for (const Asked& a : asked) {
                const std::size_t i = a.Col;
                const std::size_t n = TextLimit(i, limit);
                const std::int64_t largest = number(slot++);
                if (largest >= 0) {
                    const std::size_t need =
                        std::bit_ceil(std::max<std::size_t>(static_cast<std::size_t>(largest), 64));
                    plan.Sizes[i] = std::min(need, n);
                }
                if (!a.Binary) continue;
                const std::int64_t longest = number(slot++);
                const std::int64_t beyond = number(slot++);
                // Each larger blob costs a few round trips of the blob calls
                // (open, read, close); pieces make every row of the read as
                // wide as their declared size, and a fetch batch then
                // carries as few as ten rows. They are worth it only where
                // the first rows' larger blobs cost at least the round trips
                // of fetching those rows ten at a time.
                constexpr std::int64_t kBlobCallRoundTrips = 3;
                constexpr std::int64_t kFewestRowsPerFetch = 10;
                if (rows <= 0 || beyond <= 0 || longest <= 0 ||
                    beyond * kBlobCallRoundTrips * kFewestRowsPerFetch < rows)
                    continue;
                const auto pieces = static_cast<std::size_t>((longest + static_cast<std::int64_t>(n) - 1) /
                                                             static_cast<std::int64_t>(n));
                plan.Pieces[i] = std::min(pieces, kMaxBlobPieces);
            }
        }
    }
    conn_->GiveStatement(std::move(p));
    return plan;
}

bool FirebirdCursor::TryWrap(const std::string& inner, const InlinePlan& plan) {
    // SELECT q.C1, IIF(OCTET_LENGTH(q.C2) <= n, CAST(q.C2 AS VARCHAR(n) ...), NULL),
    //        [pieces:] IIF(OCTET_LENGTH(q.C2) > n AND OCTET_LENGTH(q.C2) <= k * p,
    //                      CAST(SUBSTRING(q.C2 FROM j * p + 1 FOR p) AS VARCHAR(p) ...), NULL), ...
    //        IIF(OCTET_LENGTH(q.C2) <= (k * p or n), NULL, q.C2), ... FROM (inner) q (C1, C2, ...)
    std::string list, names;
    std::size_t extra = 0;
    for (std::size_t i = 0; i < cols_.size(); ++i) {
        const std::string c = "TRVX_Q.C" + std::to_string(i + 1);
        if (!names.empty()) names += ", ";
        names += "C" + std::to_string(i + 1);
        if (!list.empty()) list += ", ";
        const FieldSlot& f = cols_[i].Main;
        if (f.Type != SQL_BLOB) {
            list += c;
            continue;
        }
        const Charsets& cs = conn_->Cs();
        const bool text = IsCharsetTextBlob(f);
        const std::string charset = text ? cs.AttachName : std::string("OCTETS");
        const std::string length = "OCTET_LENGTH(" + c + ")";
        const std::string size = std::to_string(TextLimit(i, plan.Sizes[i]));
        list += "IIF(" + length + " <= " + size + ", CAST(" + c + " AS VARCHAR(" + size + ") CHARACTER SET " +
                charset + "), NULL), ";
        std::string bound = size;
        if (const std::size_t k = plan.Pieces[i]; k > 0) {
            const std::size_t piece = TextLimit(i, kMaxVarcharBytes);
            bound = std::to_string(k * piece);
            for (std::size_t j = 0; j < k; ++j)
                list += "IIF(" + length + " > " + size + " AND " + length + " <= " + bound + ", CAST(SUBSTRING(" +
                        c + " FROM " + std::to_string(j * piece + 1) + " FOR " + std::to_string(piece) +
                        ") AS VARCHAR(" + std::to_string(piece) + ") CHARACTER SET OCTETS), NULL), ";
            extra += k;
        }
        list += "IIF(" + length + " <= " + bound + ", NULL, " + c + ")";
        ++extra;
    }
    const std::string sql = "SELECT " + list + " FROM (" + inner + "\n) TRVX_Q (" + names + ")";
    std::unique_ptr<Prepared> wrapped;
    try {
        wrapped = conn_->TakeStatement(sql, tra_);
    } catch (const DbError&) {
        // Not every query can be a derived table (WITH LOCK, some CTEs...);
        // its blobs are then read through the blob calls.
        return false;
    }
    if (wrapped->OutSlots.size() != cols_.size() + extra || wrapped->InSlots.size() != stmt_->InSlots.size() ||
        !IsSelect(*wrapped)) {
        conn_->GiveStatement(std::move(wrapped));
        return false;
    }
    std::size_t pos = 0;
    for (std::size_t i = 0; i < cols_.size(); ++i) {
        Col& c = cols_[i];
        const FieldSlot main = c.Main;
        if (main.Type != SQL_BLOB) {
            c.Main = wrapped->OutSlots[pos++];
            c.Main.Name = main.Name;
            continue;
        }
        c.InlinePos = static_cast<int>(pos++);
        c.Pieces.clear();
        for (std::size_t j = 0; j < plan.Pieces[i]; ++j) c.Pieces.push_back(pos++);
        c.IdSlot = main;
        c.IdSlot.Offset = wrapped->OutSlots[pos].Offset;
        c.IdSlot.NullOffset = wrapped->OutSlots[pos].NullOffset;
        ++pos;
    }
    fetchSlots_ = wrapped->OutSlots;
    conn_->GiveStatement(std::move(stmt_));
    stmt_ = std::move(wrapped);
    inline_ = true;
    return true;
}

void FirebirdCursor::ReadRow(const unsigned char* msg, Block& block) {
    for (std::size_t i = 0; i < cols_.size(); ++i) {
        Col& c = cols_[i];
        ColumnBuffer& dst = c.Convert ? c.Scratch : block.Data[i];
        const std::string& name = columns_[i].Name;
        if (c.InlinePos >= 0) {
            const FieldSlot& inl = fetchSlots_[static_cast<std::size_t>(c.InlinePos)];
            if (!IsNullField(msg, inl)) {
                reader_.AppendInlineBlob(VaryingField(msg, inl), c.Main, dst, name, rowsRead_);
            } else if (!c.Pieces.empty() && !IsNullField(msg, fetchSlots_[c.Pieces.front()])) {
                c.Joined.clear();
                for (const std::size_t piece : c.Pieces) c.Joined += VaryingField(msg, fetchSlots_[piece]);
                reader_.AppendInlineBlob(c.Joined, c.Main, dst, name, rowsRead_);
            } else if (!IsNullField(msg, c.IdSlot)) {
                reader_.Read(msg, c.IdSlot, dst, name, rowsRead_);
            } else {
                dst.AppendNull();
            }
        } else {
            reader_.Read(msg, c.Main, dst, name, rowsRead_);
        }
        if (c.Convert) {
            AppendConverted(c.Scratch, 0, c.Natural, block.Data[i], columns_[i].Type);
            c.Scratch.Clear();
        }
    }
    ++rowsRead_;
}

std::size_t FirebirdCursor::Fetch(Block& block, std::size_t maxRows) {
    if (closed_) throw DbError("The query has been closed; its rows can no longer be read");
    if (dropped_)
        throw DbError("The transaction this query read in has ended, which closed the query on the server");
    block.Ready(columns_);
    if (eof_) return 0;
    Status& st = conn_->St();
    for (ColumnBuffer& b : block.Data) b.Reserve(std::min<std::size_t>(maxRows, 100000));
    BlockFill fill(maxBlockBytes_);
    fill.Begin(block);
    std::size_t n = 0;
    while (n < maxRows) {
        if (n > 0 && fill.Full(block)) break;
        if (singleton_) {
            if (singletonRead_) {
                eof_ = true;
                Release(true);
                break;
            }
            ReadRow(buf_.data(), block);
            singletonRead_ = true;
            ++n;
            continue;
        }
        const int r = rs_->fetchNext(&st, buf_.data());
        if (r == Firebird::IStatus::RESULT_OK) {
            ReadRow(buf_.data(), block);
            ++n;
        } else if (r == Firebird::IStatus::RESULT_NO_DATA) {
            eof_ = true;
            // The server's cursor and the cursor's own transaction are not
            // needed any more.
            Release(true);
            break;
        } else {
            st.Throw();
        }
    }
    return n;
}

void FirebirdCursor::Release(bool returnStatement) {
    if (!conn_) return;
    Status& st = conn_->St();
    if (rs_) {
        rs_->close(&st);
        if (st.Failed()) {
            st.Reset();
            rs_->release();
        }
        rs_ = nullptr;
    }
    if (stmt_) {
        if (returnStatement)
            conn_->GiveStatement(std::move(stmt_));
        else
            stmt_->Free(st);
        stmt_.reset();
    }
    if (ownTra_ && tra_) {
        try {
            conn_->EndTransaction(tra_, true);
        } catch (const DbError&) {
            // A read transaction has nothing to lose; EndTransaction has
            // already rolled it back and released it.
        }
    }
    tra_ = nullptr;
    ownTra_ = false;
}

void FirebirdCursor::Close() {
    if (closed_ || !conn_) return;
    closed_ = true;
    Release(true);
    conn_->Forget(this);
}

void FirebirdCursor::Detach() {
    if (!conn_) return;
    Release(false);
    closed_ = true;
    conn_ = nullptr;
}

void FirebirdCursor::DropResult() {
    if (!conn_ || ownTra_) return;
    Release(true);
    dropped_ = !eof_;
}

}  // namespace trovix::db::firebird
