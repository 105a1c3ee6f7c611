#!/usr/bin/env python3
"""A small TDS 7.4 responder for the MS SQL driver's tests.

It lets the tests drive the real client path (unixODBC + FreeTDS's ODBC
driver) without an SQL Server: it speaks enough of the TDS protocol and of
T-SQL for what our driver and its tests send, over an in-memory store.

    tds_responder.py --user U --password-file F [--port-file P] [--port N]

It listens on 127.0.0.1 (port N, or a free port when N is 0 or missing) and
writes the port to the port file once it accepts connections. The password
is read from a file so that it does not show in the process list.

What it answers
  * PRELOGIN (encryption: always ENCRYPT_NOT_SUP; a client that requires
    encryption is refused by the client itself) and LOGIN7: the user and
    password must be the ones given on the command line, otherwise login
    error 18456. The login's database names the store the session works in
    (each database name gets a store of its own, created on first use).
  * SQL batches, RPCs (sp_executesql, sp_prepare, sp_execute, sp_prepexec,
    sp_unprepare, by number or by name, several in one request; sp_tables
    and sp_tableswc, which SQLTables calls, for the tables of the database) and
    transaction manager requests (begin, commit, rollback).
  * Statements: CREATE TABLE (int, smallint, tinyint, bigint, bit, decimal/
    numeric, float, real, date, time, datetime, datetime2, char, varchar,
    nchar, nvarchar, binary, varbinary incl. (max), text, ntext, image;
    NULL/NOT NULL, DEFAULT value, IDENTITY[(seed, step)], the constraints
    below),
    DROP TABLE, INSERT [INTO] t [(cols)] VALUES (...)[, (...)] | DEFAULT VALUES,
    SELECT [TOP n] * | cols | COUNT(*) | MIN(c) | MAX(c) [FROM t]
    [WHERE c op value [AND|OR ...]] [ORDER BY c [ASC|DESC], ...],
    UPDATE t SET c = value, ... [WHERE ...], DELETE [FROM] t [WHERE ...],
    CREATE VIEW v AS SELECT ..., DROP VIEW, SAVE TRAN[SACTION] name,
    CREATE DATABASE d [COLLATE c] (Latin1_General_CI_AS, code page 1252, is
    the default; Cyrillic_General_CI_AS keeps varchar text in code page 1251;
    a column may name its own after its type),
    CREATE [UNIQUE] [[NON]CLUSTERED] INDEX i ON t (cols) and CREATE TRIGGER
    tr ON t ... (kept for the catalogue: a trigger never runs, an index only
    checks uniqueness), ALTER INDEX i ON t DISABLE|REBUILD and
    DISABLE|ENABLE TRIGGER tr ON t (they change the catalogue's state of the
    index or trigger and go on the database's switch record, the rows of the
    table trovix_responder_switches (seq, statement); nothing more: what
    switching does on a server is tested against a real one),
    SET <option> ... (accepted and ignored), BEGIN TRAN[SACTION],
    COMMIT / ROLLBACK [TRAN[SACTION]] and IF @@TRANCOUNT > 0 COMMIT|ROLLBACK.
    Values are literals, NULL, parameters (@name) and value + value.
  * The catalogue queries of the transfer's MS SQL reader (the texts of
    src/schema/CatalogueSql.h: tables, the counter table, indexes with
    IS_DISABLED, triggers with is_disabled), recognised by their whole text
    and answered from the store; no other query of sys.* or
    INFORMATION_SCHEMA. This is not an SQL Server beyond that.
  * Results: COLMETADATA, ROW/NBCROW (NBCROW when a row holds a NULL), DONE,
    DONEINPROC and DONEPROC with row counts, RETURNSTATUS and RETURNVALUE
    (prepared handles), ENVCHANGE for database, collation, packet size and
    transactions; (max) types travel as PLP, text/ntext/image with text
    pointers.
  * Constraints, checked per statement (a failed statement changes
    nothing): NOT NULL 515, PRIMARY KEY and UNIQUE 2627, FOREIGN KEY /
    REFERENCES and CHECK 547 (column or table constraints).
  * Errors: an unknown table 208; an unknown column 207; a parameter value
    the server could not take 8023 (FreeTDS 1.3 sends DATE 0001-01-01 as
    0xFFFFFF); anything outside the list above error 102 naming what it could not
    read. A failed statement's DONE carries the error flag and the batch
    goes on with the next statement (FreeTDS sends an array of parameter
    sets without preparing as one batch of statements and counts the DONEs);
    a syntax error ends the batch there (the statements before it have run,
    unlike on a server, which reads the whole batch first).

Sessions share a database's store; one request runs at a time. A
transaction (BEGIN TRAN, or the transaction manager request FreeTDS sends
when auto-commit goes off) works on a copy of the database of its own, so
other sessions do not see its changes until COMMIT puts the tables it
changed into the shared store (the last commit of a table wins: there are
no locks); SAVE TRANSACTION keeps a copy to roll back to. Also refused:
joins, GROUP BY, subqueries, functions other than COUNT/MIN/MAX, LIKE/IN,
ALTER other than ALTER INDEX, stored procedures other than those above,
encryption, MARS and attention while a request runs (a request is answered
whole).
"""

import argparse
import copy
import datetime as dt
import decimal
import os
import re
import socketserver
import struct
import sys
import threading
import traceback

# ---------------------------------------------------------------- protocol

PKT_SQL_BATCH = 0x01
PKT_RPC = 0x03
PKT_REPLY = 0x04
PKT_ATTENTION = 0x06
PKT_TRANS_MGR = 0x0E
PKT_LOGIN7 = 0x10
PKT_PRELOGIN = 0x12

TOK_COLMETADATA = 0x81
TOK_ERROR = 0xAA
TOK_INFO = 0xAB
TOK_RETURNVALUE = 0xAC
TOK_LOGINACK = 0xAD
TOK_ROW = 0xD1
TOK_NBCROW = 0xD2
TOK_ENVCHANGE = 0xE3
TOK_DONE = 0xFD
TOK_DONEPROC = 0xFE
TOK_DONEINPROC = 0xFF
TOK_RETURNSTATUS = 0x79

# What the login acknowledgement names: a real server's product name and its
# version bytes (major, minor, build high, build low).
SERVER_PRODUCT = "Microsoft SQL Server"
SERVER_VERSION = [16, 0, 0x07, 0xD0]

DONE_MORE = 0x01
DONE_ERROR = 0x02
DONE_COUNT = 0x10
DONE_ATTN = 0x20

# Type codes
INT1, BIT, INT2, INT4, DATETIM4, FLT4, MONEY, DATETIME, FLT8, MONEY4, INT8 = (
    0x30, 0x32, 0x34, 0x38, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x7A, 0x7F)
GUID, INTN, DECIMALN, NUMERICN, BITN, FLTN, MONEYN, DATETIMN = (
    0x24, 0x26, 0x6A, 0x6C, 0x68, 0x6D, 0x6E, 0x6F)
DATEN, TIMEN, DATETIME2N, DATETIMEOFFSETN = 0x28, 0x29, 0x2A, 0x2B
BIGVARBIN, BIGVARCHR, BIGBINARY, BIGCHAR, NVARCHAR, NCHAR = 0xA5, 0xA7, 0xAD, 0xAF, 0xE7, 0xEF
TEXT, IMAGE, NTEXT = 0x23, 0x22, 0x63
FIXED_LEN = {INT1: 1, BIT: 1, INT2: 2, INT4: 4, DATETIM4: 4, FLT4: 4, MONEY: 8, DATETIME: 8,
             FLT8: 8, MONEY4: 4, INT8: 8}

# The collations a database or column may name (COLLATE): each keeps
# varchar text in its code page. A database's default is Latin1_General_CI_AS
# unless CREATE DATABASE names another.
COLLATIONS = {"LATIN1_GENERAL_CI_AS": 1252, "SQL_LATIN1_GENERAL_CP1_CI_AS": 1252, "CYRILLIC_GENERAL_CI_AS": 1251}
COLLATION_BYTES = {1252: bytes([0x09, 0x04, 0xD0, 0x00, 0x34]),  # sort order 52: code page 1252
                   1251: bytes([0x19, 0x04, 0xD0, 0x00, 0x00])}  # LCID 0x0419, Windows collation
COLLATION = COLLATION_BYTES[1252]


def code_page_of(collation):
    """The code page of a collation as TYPE_INFO carries it: 1251 for the
    Russian locale (LCID 0x0419), else 1252."""
    lcid = collation[0] | collation[1] << 8 | (collation[2] & 0x0F) << 16
    return 1251 if lcid == 0x0419 else 1252


PLP_NULL = 0xFFFFFFFFFFFFFFFF
PLP_UNKNOWN = 0xFFFFFFFFFFFFFFFE

PROC_NAMES = {10: "sp_executesql", 11: "sp_prepare", 12: "sp_execute", 13: "sp_prepexec",
              15: "sp_unprepare"}

EPOCH_1900 = dt.datetime(1900, 1, 1)
EPOCH_0001 = dt.date(1, 1, 1)


class SqlError(Exception):
    """An error the server reports to the client as an ERROR token."""

    def __init__(self, number, message, severity=16, state=1):
        super().__init__(message)
        self.number = number
        self.message = message
        self.severity = severity
        self.state = state


class ProtocolError(Exception):
    """Input this responder cannot read; the connection is closed."""


def b_varchar(s):
    data = s.encode("utf-16-le")
    return bytes([len(s)]) + data


def us_varchar(s):
    data = s.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


class Reader:
    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ProtocolError("message ends early")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def b_varchar(self):
        n = self.u8()
        return self.take(2 * n).decode("utf-16-le")

    def us_varchar(self):
        n = self.u16()
        return self.take(2 * n).decode("utf-16-le")

    def at_end(self):
        return self.pos >= len(self.data)


# ---------------------------------------------------------------- column types

class ColType:
    """A column's SQL type: its name, length (-1 for max), precision, scale."""

    def __init__(self, name, length=0, precision=0, scale=0, code_page=1252):
        self.name = name
        self.length = length
        self.precision = precision
        self.scale = scale
        self.code_page = code_page  # of varchar, char and text

    def __repr__(self):
        return f"ColType({self.name},{self.length},{self.precision},{self.scale})"


TYPE_ALIASES = {"integer": "int", "numeric": "decimal", "double": "float", "dec": "decimal",
                "character": "char", "timestamp": "datetime2"}
KNOWN_TYPES = {"int", "smallint", "tinyint", "bigint", "bit", "decimal", "float", "real", "date",
               "time", "datetime", "datetime2", "char", "varchar", "nchar", "nvarchar", "binary",
               "varbinary", "text", "ntext", "image"}


def decimal_bytes(precision):
    if precision <= 9:
        return 5
    if precision <= 19:
        return 9
    if precision <= 28:
        return 13
    return 17


def time_bytes(scale):
    return 3 if scale <= 2 else 4 if scale <= 4 else 5


def type_info(t):
    """TYPE_INFO of a column type as COLMETADATA and RETURNVALUE carry it."""
    n = t.name
    if n in ("int", "smallint", "tinyint", "bigint"):
        return bytes([INTN, {"int": 4, "smallint": 2, "tinyint": 1, "bigint": 8}[n]])
    if n == "bit":
        return bytes([BITN, 1])
    if n == "decimal":
        return bytes([DECIMALN, decimal_bytes(t.precision), t.precision, t.scale])
    if n in ("float", "real"):
        return bytes([FLTN, 8 if n == "float" else 4])
    if n == "datetime":
        return bytes([DATETIMN, 8])
    if n == "datetime2":
        return bytes([DATETIME2N, t.scale])
    if n == "time":
        return bytes([TIMEN, t.scale])
    if n == "date":
        return bytes([DATEN])
    if n in ("varchar", "char"):
        code = BIGVARCHR if n == "varchar" else BIGCHAR
        return bytes([code]) + struct.pack("<H", 0xFFFF if t.length < 0 else t.length) + COLLATION_BYTES[t.code_page]
    if n in ("nvarchar", "nchar"):
        code = NVARCHAR if n == "nvarchar" else NCHAR
        return bytes([code]) + struct.pack("<H", 0xFFFF if t.length < 0 else 2 * t.length) + COLLATION
    if n in ("varbinary", "binary"):
        code = BIGVARBIN if n == "varbinary" else BIGBINARY
        return bytes([code]) + struct.pack("<H", 0xFFFF if t.length < 0 else t.length)
    if n in ("text", "ntext"):
        return bytes([TEXT if n == "text" else NTEXT]) + struct.pack("<I", 0x7FFFFFFF) + COLLATION_BYTES[t.code_page]
    if n == "image":
        return bytes([IMAGE]) + struct.pack("<I", 0x7FFFFFFF)
    raise SqlError(2715, f"Column type {n} is not supported by this responder.")


def is_plp(t):
    return t.length < 0 and t.name in ("varchar", "nvarchar", "varbinary")


def encode_plp(data):
    out = bytearray(struct.pack("<Q", len(data)))
    for i in range(0, len(data), 8000):
        chunk = data[i:i + 8000]
        out += struct.pack("<I", len(chunk)) + chunk
    out += struct.pack("<I", 0)
    return bytes(out)


class Stamp(dt.datetime):
    """A date and time kept to 100 ns: a datetime and the 100 ns units below
    its microsecond (datetime2(7) keeps them)."""

    extra = 0

    def __deepcopy__(self, memo):
        return self  # never changed once made

    def __reduce_ex__(self, protocol):
        return make_stamp, (self.year, self.month, self.day, self.hour, self.minute, self.second,
                            self.microsecond, self.extra)


class Clock(dt.time):
    """A time of day kept to 100 ns, as Stamp."""

    extra = 0

    def __deepcopy__(self, memo):
        return self

    def __reduce_ex__(self, protocol):
        return make_clock, (self.hour, self.minute, self.second, self.microsecond, self.extra)


def make_stamp(y, mo, d, h=0, mi=0, s=0, us=0, extra=0):
    out = Stamp(y, mo, d, h, mi, s, us)
    out.extra = extra
    return out


def make_clock(h, mi, s, us, extra):
    out = Clock(h, mi, s, us)
    out.extra = extra
    return out


STAMP_RE = re.compile(r"\s*(?:(\d{4})-(\d{1,2})-(\d{1,2}))?[ T]?"
                      r"(?:(\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,7}))?)?)?\s*$")


def parse_stamp(text):
    """(date or None, Clock or None) of an ISO-like date/time literal."""
    m = STAMP_RE.match(text)
    if not m or not (m.group(1) or m.group(4)):
        raise ValueError(text)
    date = dt.date(int(m.group(1)), int(m.group(2)), int(m.group(3))) if m.group(1) else None
    clock = None
    if m.group(4):
        frac = (m.group(7) or "").ljust(7, "0")
        clock = make_clock(int(m.group(4)), int(m.group(5)), int(m.group(6) or 0), int(frac[:6]), int(frac[6]))
    return date, clock


def hundred_ns_of_day(value):
    micros = ((value.hour * 60 + value.minute) * 60 + value.second) * 1000000 + value.microsecond
    return micros * 10 + getattr(value, "extra", 0)


def from_hundred_ns(date, units):
    micros, extra = divmod(units, 10)
    secs, us = divmod(micros, 1000000)
    mins, s = divmod(secs, 60)
    h, mi = divmod(mins, 60)
    if date is None:
        return make_clock(h, mi, s, us, extra)
    return make_stamp(date.year, date.month, date.day, h, mi, s, us, extra)


def datetime_ticks(value, scale):
    """Time of day of a datetime/time value in 10^-scale second units."""
    return hundred_ns_of_day(value) // 10 ** (7 - scale)


def encode_value(t, v):
    """The value bytes of v for a column of type t (v already converted)."""
    n = t.name
    if n in ("text", "ntext", "image"):
        if v is None:
            return b"\x00"
        data = v.encode(f"cp{t.code_page}", "replace") if n == "text" else (
            v.encode("utf-16-le") if n == "ntext" else v)
        return b"\x10" + b"\x00" * 16 + b"\x00" * 8 + struct.pack("<I", len(data)) + data
    if is_plp(t):
        if v is None:
            return struct.pack("<Q", PLP_NULL)
        return encode_plp(text_bytes(t, v))
    if n in ("varchar", "char", "nvarchar", "nchar", "varbinary", "binary"):
        if v is None:
            return b"\xff\xff"
        data = text_bytes(t, v)
        return struct.pack("<H", len(data)) + data
    if v is None:
        return b"\x00"
    if n in ("int", "smallint", "tinyint", "bigint"):
        size = {"int": 4, "smallint": 2, "tinyint": 1, "bigint": 8}[n]
        return bytes([size]) + int(v).to_bytes(size, "little", signed=(n != "tinyint"))
    if n == "bit":
        return b"\x01" + (b"\x01" if v else b"\x00")
    if n == "decimal":
        size = decimal_bytes(t.precision)
        scaled = int((decimal.Decimal(v).scaleb(t.scale)).to_integral_value(rounding=decimal.ROUND_HALF_UP))
        return bytes([size, 1 if scaled >= 0 else 0]) + abs(scaled).to_bytes(size - 1, "little")
    if n == "float":
        return b"\x08" + struct.pack("<d", float(v))
    if n == "real":
        return b"\x04" + struct.pack("<f", float(v))
    if n == "datetime":
        delta = v - EPOCH_1900
        days = delta.days
        secs = delta.seconds + delta.microseconds / 1e6
        return b"\x08" + struct.pack("<iI", days, int(round(secs * 300)))
    if n == "datetime2":
        tb = time_bytes(t.scale)
        return (bytes([tb + 3]) + datetime_ticks(v, t.scale).to_bytes(tb, "little")
                + (v.date() - EPOCH_0001).days.to_bytes(3, "little"))
    if n == "time":
        tb = time_bytes(t.scale)
        return bytes([tb]) + datetime_ticks(v, t.scale).to_bytes(tb, "little")
    if n == "date":
        return b"\x03" + (v - EPOCH_0001).days.to_bytes(3, "little")
    raise SqlError(2715, f"Column type {n} is not supported by this responder.")


def text_bytes(t, v):
    if t.name in ("varchar", "char", "text"):
        return v.encode(f"cp{t.code_page}", "replace")
    if t.name in ("nvarchar", "nchar", "ntext"):
        return v.encode("utf-16-le")
    return bytes(v)


def convert(t, v, column):
    """v made a value of column type t, or SqlError when it cannot be one."""
    if v is None:
        return None
    n = t.name
    try:
        if n in ("int", "smallint", "tinyint", "bigint"):
            if isinstance(v, (bytes, bytearray)):
                raise ValueError
            out = int(decimal.Decimal(str(v)) if isinstance(v, str) else v)
            lim = {"int": 31, "smallint": 15, "tinyint": 8, "bigint": 63}[n]
            lo = 0 if n == "tinyint" else -(1 << lim)
            hi = (1 << lim) - 1 if n != "tinyint" else 255
            if not lo <= out <= hi:
                raise SqlError(8115, f"Arithmetic overflow error converting expression to data type {n}.")
            return out
        if n == "bit":
            return bool(int(v)) if not isinstance(v, str) else v.strip().lower() in ("1", "true")
        if n == "decimal":
            d = decimal.Decimal(str(v)) if not isinstance(v, decimal.Decimal) else v
            q = d.quantize(decimal.Decimal(1).scaleb(-t.scale), rounding=decimal.ROUND_HALF_UP)
            if len(q.as_tuple().digits) > t.precision and q != 0:
                raise SqlError(8115, "Arithmetic overflow error converting numeric to data type numeric.")
            return q
        if n in ("float", "real"):
            return float(v)
        if n in ("datetime", "datetime2", "date", "time"):
            if isinstance(v, str):
                date, clock = parse_stamp(v)
            elif isinstance(v, dt.datetime):
                date, clock = v.date(), from_hundred_ns(None, hundred_ns_of_day(v))
            elif isinstance(v, dt.date):
                date, clock = v, None
            elif isinstance(v, dt.time):
                date, clock = None, v
            else:
                raise ValueError
            if n == "time":
                if clock is None:
                    raise ValueError
                return clock
            if date is None:
                date = dt.date(1900, 1, 1)
            if n == "date":
                return date
            return from_hundred_ns(date, hundred_ns_of_day(clock) if clock else 0)
        if n in ("char", "varchar", "nchar", "nvarchar", "text", "ntext"):
            if isinstance(v, (bytes, bytearray)):
                raise ValueError
            s = v if isinstance(v, str) else format_value(v)
            if t.length > 0 and len(s) > t.length:
                raise SqlError(2628, f"String or binary data would be truncated in table column '{column}'.")
            if n in ("char", "nchar"):
                s = s.ljust(t.length)
            return s
        if n in ("binary", "varbinary", "image"):
            if isinstance(v, str):
                raise ValueError
            b = bytes(v) if not isinstance(v, int) else v.to_bytes(max(1, (v.bit_length() + 7) // 8), "big")
            if t.length > 0 and len(b) > t.length:
                raise SqlError(2628, f"String or binary data would be truncated in table column '{column}'.")
            if n == "binary":
                b = b.ljust(t.length, b"\x00")
            return b
    except SqlError:
        raise
    except (ValueError, TypeError, ArithmeticError):
        pass
    raise SqlError(245, f"Conversion failed when converting the value {v!r} to data type {n} "
                        f"(column '{column}').")


def format_value(v):
    if isinstance(v, bool):
        return "1" if v else "0"
    if isinstance(v, dt.datetime):
        return v.isoformat(sep=" ")
    return str(v)


def infer_type(values):
    """Result column type for an expression column (no table column behind it)."""
    sample = next((v for v in values if v is not None), None)
    if isinstance(sample, bool):
        return ColType("bit")
    if isinstance(sample, int):
        return ColType("bigint") if any(v is not None and abs(v) >= 1 << 31 for v in values) else ColType("int")
    if isinstance(sample, decimal.Decimal):
        scale = max(max(-v.as_tuple().exponent, 0) for v in values if v is not None)
        return ColType("decimal", precision=38, scale=min(scale, 38))
    if isinstance(sample, float):
        return ColType("float")
    if isinstance(sample, dt.datetime):
        return ColType("datetime2", scale=7)
    if isinstance(sample, dt.date):
        return ColType("date")
    if isinstance(sample, dt.time):
        return ColType("time", scale=7)
    if isinstance(sample, (bytes, bytearray)):
        return ColType("varbinary", length=-1)
    return ColType("nvarchar", length=-1)


# ---------------------------------------------------------------- parameters on the wire

def read_type_info(r):
    code = r.u8()
    info = {"code": code}
    if code in FIXED_LEN:
        info["size"] = FIXED_LEN[code]
    elif code in (INTN, BITN, FLTN, MONEYN, DATETIMN, GUID):
        info["size"] = r.u8()
    elif code in (DECIMALN, NUMERICN):
        info["size"] = r.u8()
        info["precision"] = r.u8()
        info["scale"] = r.u8()
    elif code == DATEN:
        pass
    elif code in (TIMEN, DATETIME2N, DATETIMEOFFSETN):
        info["scale"] = r.u8()
    elif code in (BIGVARCHR, BIGCHAR, NVARCHAR, NCHAR):
        info["size"] = r.u16()
        info["collation"] = r.take(5)
    elif code in (BIGVARBIN, BIGBINARY):
        info["size"] = r.u16()
    elif code in (TEXT, NTEXT):
        info["size"] = r.u32()
        info["collation"] = r.take(5)
    elif code == IMAGE:
        info["size"] = r.u32()
    else:
        raise ProtocolError(f"parameter type 0x{code:02x} is not supported")
    return info


def read_plp(r):
    total = r.u64()
    if total == PLP_NULL:
        return None
    out = bytearray()
    while True:
        n = r.u32()
        if n == 0:
            break
        out += r.take(n)
    return bytes(out)


def read_param_value(r, info):
    code = info["code"]
    if code in FIXED_LEN:
        raw = r.take(info["size"])
        return decode_fixed(code, raw, info)
    if code in (BIGVARCHR, BIGCHAR, NVARCHAR, NCHAR, BIGVARBIN, BIGBINARY):
        if info["size"] == 0xFFFF:
            raw = read_plp(r)
        else:
            n = r.u16()
            raw = None if n == 0xFFFF else r.take(n)
        if raw is None:
            return None
        if code in (NVARCHAR, NCHAR):
            return raw.decode("utf-16-le")
        if code in (BIGVARCHR, BIGCHAR):
            return raw.decode(f"cp{code_page_of(info['collation'])}", "replace")
        return raw
    if code in (TEXT, NTEXT, IMAGE):
        n = r.u32()
        if n == 0xFFFFFFFF:
            return None
        raw = r.take(n)
        if code == TEXT:
            return raw.decode(f"cp{code_page_of(info['collation'])}", "replace")
        return raw.decode("utf-16-le") if code == NTEXT else raw
    n = r.u8()
    if n == 0:
        return None
    return decode_fixed(code, r.take(n), info)


MAX_DAYS = (dt.date(9999, 12, 31) - EPOCH_0001).days


class BadParam(Exception):
    """A parameter value the server cannot take (as error 8023 says)."""


def date_from_days(days):
    if days > MAX_DAYS:
        raise BadParam(f"days {days} since 0001-01-01 is past 9999-12-31")
    return EPOCH_0001 + dt.timedelta(days=days)


def decode_fixed(code, raw, info):
    if code in (INT1,):
        return raw[0]
    if code in (INT2, INT4, INT8) or (code == INTN and len(raw) > 1):
        return int.from_bytes(raw, "little", signed=True)
    if code == INTN:
        return raw[0]
    if code in (BIT, BITN):
        return bool(raw[0])
    if code in (FLT4, FLT8, FLTN):
        return struct.unpack("<f" if len(raw) == 4 else "<d", raw)[0]
    if code in (DECIMALN, NUMERICN):
        mag = int.from_bytes(raw[1:], "little")
        d = decimal.Decimal(mag).scaleb(-info["scale"])
        return d if raw[0] == 1 else -d
    if code in (MONEY, MONEY4, MONEYN):
        if len(raw) == 8:
            hi, lo = struct.unpack("<iI", raw)
            val = (hi << 32) | lo
        else:
            val = struct.unpack("<i", raw)[0]
        return decimal.Decimal(val).scaleb(-4)
    if code in (DATETIME, DATETIM4, DATETIMN):
        if len(raw) == 8:
            days, ticks = struct.unpack("<iI", raw)
            return EPOCH_1900 + dt.timedelta(days=days, milliseconds=ticks * 10 / 3)
        days, minutes = struct.unpack("<HH", raw)
        return EPOCH_1900 + dt.timedelta(days=days, minutes=minutes)
    if code == DATEN:
        return date_from_days(int.from_bytes(raw, "little"))
    if code in (TIMEN, DATETIME2N, DATETIMEOFFSETN):
        scale = info["scale"]
        tb = time_bytes(scale)
        units = int.from_bytes(raw[:tb], "little") * 10 ** (7 - scale)
        if code == TIMEN:
            return from_hundred_ns(None, units)
        days = int.from_bytes(raw[tb:tb + 3], "little")
        return from_hundred_ns(date_from_days(days), units)
    if code == GUID:
        return raw
    raise ProtocolError(f"value of type 0x{code:02x} is not supported")


# ---------------------------------------------------------------- SQL

TOKEN_RE = re.compile(r"""
    (?P<ws>\s+|--[^\n]*|/\*.*?\*/)
  | (?P<hex>0[xX][0-9A-Fa-f]*)
  | (?P<num>(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)
  | (?P<nstr>[Nn]'(?:[^']|'')*')
  | (?P<str>'(?:[^']|'')*')
  | (?P<var>@@?[A-Za-z_][A-Za-z0-9_]*)
  | (?P<qid>\[(?:[^\]]|\]\])*\]|"(?:[^"]|"")*")
  | (?P<id>[A-Za-z_#][A-Za-z0-9_$#]*)
  | (?P<op><>|!=|<=|>=|[=<>(),;*+.\-?])
""", re.VERBOSE | re.DOTALL)


class Tok:
    def __init__(self, kind, text):
        self.kind = kind
        self.text = text

    def is_kw(self, *words):
        return self.kind == "id" and self.text.upper() in words

    def __repr__(self):
        return self.text


TOKEN_CACHE = {}  # statement text -> tokens: prepared statements run again and again


def tokenize(sql):
    toks = TOKEN_CACHE.get(sql)
    if toks is None:
        toks = split_tokens(sql)
        if len(TOKEN_CACHE) > 1000:
            TOKEN_CACHE.clear()
        TOKEN_CACHE[sql] = toks
    return toks


def split_tokens(sql):
    out = []
    pos = 0
    while pos < len(sql):
        m = TOKEN_RE.match(sql, pos)
        if not m:
            raise SqlError(102, f"Incorrect syntax near '{sql[pos:pos + 20]}'.", 15)
        pos = m.end()
        kind = m.lastgroup
        if kind == "ws":
            continue
        text = m.group(kind)
        if kind == "qid":
            text = text[1:-1].replace("]]", "]") if text[0] == "[" else text[1:-1].replace('""', '"')
            kind = "qid"
        out.append(Tok(kind, text))
    out.append(Tok("end", ""))
    return out


STATEMENT_WORDS = {"SELECT", "INSERT", "UPDATE", "DELETE", "CREATE", "DROP", "SET", "BEGIN", "COMMIT",
                   "ROLLBACK", "IF", "USE", "SAVE"}


class Column:
    def __init__(self, name, ctype, nullable=True, pk=False):
        self.name = name
        self.type = ctype
        self.nullable = nullable
        self.pk = pk
        self.default = None
        self.identity = None  # [next value, increment]


class Table:
    def __init__(self, name, columns, pk_name):
        self.name = name
        self.columns = columns
        self.pk_name = pk_name
        self.rows = []
        self.key_set = None  # primary key values of rows, built when first needed
        self.uniques = []  # (constraint name, [column index])
        self.fks = []  # (constraint name, [column index], parent table, [parent column index])
        self.checks = []  # (constraint name, condition, [column index it reads])
        self.pk_clustered = True
        self.indexes = []  # Index made by CREATE INDEX
        self.triggers = []  # Trigger made by CREATE TRIGGER

    def col_index(self, name):
        for i, c in enumerate(self.columns):
            if c.name.lower() == name.lower():
                return i
        raise SqlError(207, f"Invalid column name '{name}'.")

    def pk_indexes(self):
        return [i for i, c in enumerate(self.columns) if c.pk]


class Index:
    """An index made by CREATE INDEX: catalogue data only (a UNIQUE one is
    checked like a UNIQUE constraint)."""

    def __init__(self, name, columns, unique, clustered):
        self.name = name
        self.columns = columns  # column names, in key order
        self.unique = unique
        self.clustered = clustered
        self.disabled = False


class Trigger:
    """A trigger made by CREATE TRIGGER: its text and state, never run."""

    def __init__(self, name, text):
        self.name = name
        self.text = text
        self.disabled = False


class View:
    """A stored SELECT; reading it runs the SELECT."""

    def __init__(self, name, tokens):
        self.name = name
        self.tokens = tokens


class Result:
    """One statement's outcome: a row count and maybe a result set."""

    def __init__(self, count=None, columns=None, rows=None):
        self.count = count
        self.columns = columns  # [(name, ColType, nullable)]
        self.rows = rows


class Parser:
    """Reads statements off a token list and runs them against a session."""

    def __init__(self, tokens, params, session):
        self.t = tokens
        self.i = 0
        self.params = params if isinstance(params, NullParams) else {k.lower(): v for k, v in params.items()}
        self.s = session

    # -- token helpers
    def peek(self, k=0):
        return self.t[min(self.i + k, len(self.t) - 1)]

    def next(self):
        tok = self.t[self.i]
        if tok.kind != "end":
            self.i += 1
        return tok

    def accept_kw(self, *words):
        if self.peek().is_kw(*words):
            return self.next()
        return None

    def expect_kw(self, *words):
        tok = self.next()
        if not tok.is_kw(*words):
            self.syntax(tok)
        return tok

    def accept_op(self, op):
        if self.peek().kind == "op" and self.peek().text == op:
            return self.next()
        return None

    def expect_op(self, op):
        tok = self.next()
        if tok.kind != "op" or tok.text != op:
            self.syntax(tok)

    def syntax(self, tok):
        near = tok.text if tok.kind != "end" else "the end of the statement"
        raise SqlError(102, f"Incorrect syntax near '{near}' (this test responder reads only "
                            f"simple CREATE TABLE/INSERT/SELECT/UPDATE/DELETE/SET/transaction statements).", 15)

    def ident(self):
        tok = self.next()
        if tok.kind not in ("id", "qid"):
            self.syntax(tok)
        return tok.text

    def object_name(self):
        name = self.ident()
        while self.accept_op("."):
            name = self.ident()  # schema prefixes (dbo.) name the one store
        return name

    # -- statements
    def statements(self):
        """Yields each statement's Result, or the SqlError it failed with, in
        order. A failed statement changes nothing and the batch goes on with
        the next one, as on the server; a syntax error (102) ends the batch."""
        while True:
            while self.accept_op(";"):
                pass
            if self.peek().kind == "end":
                return
            try:
                yield self.statement()
            except SqlError as e:
                yield e
                if e.number == 102:
                    return
                self.skip_statement()

    def skip_statement(self):
        """Moves past the rest of a statement that failed while being read."""
        depth = 0
        while self.peek().kind != "end":
            tok = self.peek()
            if tok.kind == "op" and tok.text == "(":
                depth += 1
            elif tok.kind == "op" and tok.text == ")":
                depth -= 1
            elif depth <= 0 and ((tok.kind == "op" and tok.text == ";") or
                                 tok.is_kw("SELECT", "INSERT", "UPDATE", "DELETE", "CREATE", "DROP",
                                           "BEGIN", "COMMIT", "ROLLBACK", "IF")):
                return
            self.next()

    def statement(self):
        tok = self.peek()
        if tok.is_kw("SELECT"):
            return self.select()
        if tok.is_kw("INSERT"):
            return self.insert()
        if tok.is_kw("DELETE"):
            return self.delete()
        if tok.is_kw("UPDATE"):
            return self.update()
        if tok.is_kw("CREATE"):
            return self.create()
        if tok.is_kw("DROP"):
            return self.drop()
        if tok.is_kw("SET"):
            return self.set_option()
        if tok.is_kw("BEGIN"):
            self.next()
            self.expect_kw("TRAN", "TRANSACTION")
            self.tran_name()
            self.s.begin_tran()
            return Result()
        if tok.is_kw("COMMIT", "ROLLBACK"):
            self.next()
            self.accept_kw("TRAN", "TRANSACTION", "WORK")
            name = self.tran_name()
            if tok.is_kw("COMMIT"):
                self.s.commit()
            else:
                self.s.rollback(name)
            return Result()
        if tok.is_kw("SAVE"):
            self.next()
            self.expect_kw("TRAN", "TRANSACTION")
            name = self.tran_name()
            if name is None:
                self.syntax(self.peek())
            self.s.save_tran(name)
            return Result()
        if tok.is_kw("IF"):
            return self.if_trancount()
        if tok.is_kw("ALTER", "DISABLE", "ENABLE"):
            return self.switch()
        self.syntax(tok)

    def tran_name(self):
        if self.peek().kind in ("id", "qid") and not self.peek().text.upper() in STATEMENT_WORDS:
            return self.next().text
        return None

    def if_trancount(self):
        self.next()
        tok = self.next()
        if tok.kind != "var" or tok.text.upper() != "@@TRANCOUNT":
            self.syntax(tok)
        self.expect_op(">")
        zero = self.next()
        if zero.text != "0":
            self.syntax(zero)
        if self.s.trancount > 0:
            return self.statement()
        # skip the guarded statement
        self.expect_kw("COMMIT", "ROLLBACK")
        self.accept_kw("TRAN", "TRANSACTION", "WORK")
        self.tran_name()
        return Result()

    def set_option(self):
        self.next()
        while True:
            tok = self.peek()
            if tok.kind == "end" or (tok.kind == "op" and tok.text == ";"):
                break
            if tok.is_kw(*STATEMENT_WORDS):
                break
            self.next()
        return Result()

    def create(self):
        self.next()
        if self.accept_kw("VIEW"):
            return self.create_view()
        if self.accept_kw("DATABASE"):
            return self.create_database()
        if self.peek().is_kw("UNIQUE", "CLUSTERED", "NONCLUSTERED", "INDEX"):
            return self.create_index()
        self.expect_kw("TABLE")
        name = self.object_name()
        if self.s.db.get(name.lower()) is not None:
            raise SqlError(2714, f"There is already an object named '{name}' in the database.")
        self.expect_op("(")
        cols = []
        pk_name = f"PK_{name}"
        pk_clustered = True
        uniques, fks, checks = [], [], []  # checks: (name, token slice, column or None)

        def constraint_name(given, kind, what):
            return given or f"{kind}__{name}__{what}"

        while True:
            given = self.ident() if self.accept_kw("CONSTRAINT") else None
            if self.peek().is_kw("PRIMARY", "UNIQUE", "FOREIGN", "CHECK"):
                # a table constraint
                if self.accept_kw("CHECK"):
                    checks.append((constraint_name(given, "CK", len(checks)), self.paren_tokens(), None))
                elif self.accept_kw("FOREIGN"):
                    self.expect_kw("KEY")
                    keys = self.name_list()
                    fks.append((constraint_name(given, "FK", len(fks)), keys) + self.references())
                else:
                    primary = bool(self.accept_kw("PRIMARY"))
                    if primary:
                        self.expect_kw("KEY")
                    else:
                        self.expect_kw("UNIQUE")
                    kind = self.accept_kw("CLUSTERED", "NONCLUSTERED")
                    keys = self.name_list()
                    if primary:
                        pk_name = given or pk_name
                        pk_clustered = not kind or kind.text.upper() == "CLUSTERED"
                        for k in keys:
                            match = [c for c in cols if c.name.lower() == k.lower()]
                            if not match:
                                raise SqlError(1911, f"Column name '{k}' does not exist in the target table.")
                            match[0].pk = True
                            match[0].nullable = False
                    else:
                        uniques.append((constraint_name(given, "UQ", len(uniques)), keys))
            else:
                if given is not None:
                    self.syntax(self.peek())
                cname = self.ident()
                ctype = self.column_type()
                col = Column(cname, ctype)
                while True:
                    given = self.ident() if self.accept_kw("CONSTRAINT") else None
                    if self.accept_kw("NOT"):
                        self.expect_kw("NULL")
                        col.nullable = False
                    elif self.accept_kw("NULL"):
                        col.nullable = True
                    elif self.accept_kw("PRIMARY"):
                        self.expect_kw("KEY")
                        kind = self.accept_kw("CLUSTERED", "NONCLUSTERED")
                        col.pk = True
                        col.nullable = False
                        pk_name = given or pk_name
                        pk_clustered = not kind or kind.text.upper() == "CLUSTERED"
                    elif self.accept_kw("UNIQUE"):
                        self.accept_kw("CLUSTERED", "NONCLUSTERED")
                        uniques.append((constraint_name(given, "UQ", len(uniques)), [cname]))
                    elif self.accept_kw("REFERENCES"):
                        self.i -= 1
                        fks.append((constraint_name(given, "FK", len(fks)), [cname]) + self.references())
                    elif self.accept_kw("CHECK"):
                        checks.append((constraint_name(given, "CK", len(checks)), self.paren_tokens(), cname))
                    elif self.accept_kw("DEFAULT"):
                        col.default = convert(ctype, self.expr(None, None), cname)
                    elif self.accept_kw("IDENTITY"):
                        seed, inc = 1, 1
                        if self.accept_op("("):
                            seed = int(self.expr(None, None))
                            self.expect_op(",")
                            inc = int(self.expr(None, None))
                            self.expect_op(")")
                        col.identity = [seed, inc]
                        col.nullable = False
                    elif given is not None:
                        self.syntax(self.peek())
                    else:
                        break
                cols.append(col)
            if not self.accept_op(","):
                break
        self.expect_op(")")
        if len({c.name.lower() for c in cols}) != len(cols):
            raise SqlError(2705, f"Column names in table '{name}' must be unique.")
        table = Table(name, cols, pk_name)
        table.pk_clustered = pk_clustered
        table.uniques = [(n, [table.col_index(k) for k in keys]) for n, keys in uniques]
        for n, keys, parent, parent_keys in fks:
            ptable = self.s.table(parent)
            table.fks.append((n, [table.col_index(k) for k in keys], ptable.name,
                              [ptable.col_index(k) for k in parent_keys or
                               [ptable.columns[i].name for i in ptable.pk_indexes()]]))
        for n, toks, _ in checks:
            sub = Parser(toks + [Tok("end", "")], {}, self.s)
            cond = sub.or_cond(table)
            if sub.peek().kind != "end":
                sub.syntax(sub.peek())
            used = [table.col_index(t.text) for t in toks
                    if t.kind in ("id", "qid") and any(c.name.lower() == t.text.lower() for c in cols)]
            table.checks.append((n, cond, used))
        self.s.touch(name)
        self.s.db[name.lower()] = table
        return Result()

    def create_database(self):
        """CREATE DATABASE name [COLLATE collation]: an empty store whose
        varchar columns keep text in the collation's code page unless they
        name another; a login to it gets that collation."""
        name = self.ident()
        code_page = self.collation() if self.accept_kw("COLLATE") else 1252
        server = self.s.server
        if name.lower() in server.databases:
            raise SqlError(1801, f"Database '{name}' already exists. Choose a different database name.")
        server.database(name)
        server.code_pages[name.lower()] = code_page
        return Result()

    def collation(self):
        name = self.ident()
        if name.upper() not in COLLATIONS:
            raise SqlError(448, f"Invalid collation '{name}' (this test responder knows "
                                f"{', '.join(sorted(COLLATIONS))}).")
        return COLLATIONS[name.upper()]

    def create_index(self):
        """CREATE [UNIQUE] [[NON]CLUSTERED] INDEX name ON table (columns): kept
        for the catalogue; a UNIQUE index is checked like a UNIQUE constraint."""
        unique = bool(self.accept_kw("UNIQUE"))
        kind = self.accept_kw("CLUSTERED", "NONCLUSTERED")
        self.expect_kw("INDEX")
        name = self.ident()
        self.expect_kw("ON")
        table = self.s.table(self.object_name(), for_change=True)
        self.expect_op("(")
        cols = []
        while True:
            cols.append(table.col_index(self.ident()))
            self.accept_kw("ASC", "DESC")
            if not self.accept_op(","):
                break
        self.expect_op(")")
        if name.lower() in {n.lower() for n, _ in catalogue_indexes(table)}:
            raise SqlError(1913, f"The operation failed because an index or statistics with name '{name}' "
                                 f"already exists on table '{table.name}'.")
        if unique:
            keys = {tuple(key_form(r[i]) for i in cols) for r in table.rows}
            if len(keys) != len(table.rows):
                raise SqlError(1505, f"The CREATE UNIQUE INDEX statement terminated because a duplicate key "
                                     f"was found for the object name '{table.name}'.")
            table.uniques.append((name, cols))
        table.indexes.append(Index(name, [table.columns[i].name for i in cols], unique,
                                   kind is not None and kind.text.upper() == "CLUSTERED"))
        self.s.touch(table.name)
        return Result()

    def switch(self):
        """ALTER INDEX i ON t DISABLE|REBUILD, DISABLE|ENABLE TRIGGER tr ON t:
        the catalogue's state of the index or trigger changes and the
        statement goes on the database's switch record; nothing else (a
        disabled index is not dropped, a trigger never runs anyway)."""
        verb = self.next().text.upper()
        self.expect_kw("INDEX" if verb == "ALTER" else "TRIGGER")
        name = self.ident()
        self.expect_kw("ON")
        table = self.s.table(self.object_name(), for_change=True)
        if verb == "ALTER":
            action = self.expect_kw("DISABLE", "REBUILD").text.upper()
            objects, text = table.indexes, f"ALTER INDEX {{}} ON {table.name} {action}"
            off = action == "DISABLE"
        else:
            objects, text = table.triggers, f"{verb} TRIGGER {{}} ON {table.name}"
            off = verb == "DISABLE"
        found = [o for o in objects if o.name.lower() == name.lower()]
        if not found:
            raise SqlError(1088, f"Cannot find the object \"{name}\" because it does not exist or you do not "
                                 f"have permissions (this test responder switches only indexes made by CREATE "
                                 f"INDEX and triggers made by CREATE TRIGGER).")
        found[0].disabled = off
        self.s.touch(table.name)
        self.s.record_switch(text.format(found[0].name))
        return Result()

    def name_list(self):
        self.expect_op("(")
        names = [self.ident()]
        while self.accept_op(","):
            names.append(self.ident())
        self.expect_op(")")
        return names

    def references(self):
        """(parent table, parent columns or None for its key) after REFERENCES."""
        self.expect_kw("REFERENCES")
        parent = self.object_name()
        keys = self.name_list() if self.peek().kind == "op" and self.peek().text == "(" else None
        return parent, keys

    def paren_tokens(self):
        """The tokens inside the parentheses that follow, which are skipped."""
        self.expect_op("(")
        start, depth = self.i, 1
        while depth:
            tok = self.next()
            if tok.kind == "end":
                self.syntax(tok)
            if tok.kind == "op" and tok.text in "()":
                depth += 1 if tok.text == "(" else -1
        return self.t[start:self.i - 1]

    def create_view(self):
        name = self.object_name()
        if self.s.db.get(name.lower()) is not None:
            raise SqlError(2714, f"There is already an object named '{name}' in the database.")
        self.expect_kw("AS")
        start = self.i
        if not self.peek().is_kw("SELECT"):
            self.syntax(self.peek())
        while self.peek().kind != "end" and not (self.peek().kind == "op" and self.peek().text == ";"):
            self.next()
        view = View(name, self.t[start:self.i] + [Tok("end", "")])
        self.s.touch(name)
        self.s.db[name.lower()] = view
        # what it selects must exist now, as on the server
        self.s.table(name)
        return Result()

    def column_type(self):
        raw = self.ident().lower()
        name = TYPE_ALIASES.get(raw, raw)
        if raw == "double":
            self.accept_kw("PRECISION")
        if raw in ("character", "char", "nchar", "national") and self.accept_kw("VARYING"):
            name = "varchar" if raw != "nchar" else "nvarchar"
        if name not in KNOWN_TYPES:
            raise SqlError(2715, f"Column, parameter, or variable: cannot find data type {raw} "
                                 f"(this test responder knows {', '.join(sorted(KNOWN_TYPES))}).")
        t = ColType(name)
        args = []
        if self.accept_op("("):
            while True:
                tok = self.next()
                if tok.is_kw("MAX"):
                    args.append(-1)
                elif tok.kind == "num":
                    args.append(int(tok.text))
                else:
                    self.syntax(tok)
                if not self.accept_op(","):
                    break
            self.expect_op(")")
        if name == "decimal":
            t.precision = args[0] if args else 18
            t.scale = args[1] if len(args) > 1 else 0
        elif name in ("datetime2", "time"):
            t.scale = args[0] if args else 7
        elif name in ("char", "varchar", "nchar", "nvarchar", "binary", "varbinary"):
            t.length = args[0] if args else 1
        elif name in ("text", "ntext", "image"):
            t.length = -1
        t.code_page = self.collation() if self.accept_kw("COLLATE") else self.s.server.code_page(self.s.dbname)
        return t

    def drop(self):
        self.next()
        view = bool(self.accept_kw("VIEW"))
        if not view:
            self.expect_kw("TABLE")
        name = self.object_name()
        obj = self.s.db.get(name.lower())
        if obj is None or isinstance(obj, View) != view:
            raise SqlError(3701, f"Cannot drop the {'view' if view else 'table'} '{name}', because it does not "
                                 f"exist or you do not have permission.")
        for other in self.s.db.values():
            if isinstance(other, Table) and other is not obj and any(
                    fk[2].lower() == name.lower() for fk in other.fks):
                raise SqlError(3726, f"Could not drop object '{name}' because it is referenced by a FOREIGN KEY "
                                     f"constraint.")
        self.s.touch(name)
        del self.s.db[name.lower()]
        return Result()

    def insert(self):
        self.next()
        self.accept_kw("INTO")
        table = self.s.table(self.object_name(), for_change=True)
        if self.accept_kw("DEFAULT"):
            self.expect_kw("VALUES")
            return self.insert_rows(table, [], [[]])
        if self.accept_op("("):
            idx = [table.col_index(self.ident())]
            while self.accept_op(","):
                idx.append(table.col_index(self.ident()))
            self.expect_op(")")
        else:
            idx = list(range(len(table.columns)))
        self.expect_kw("VALUES")
        all_vals = []
        while True:
            self.expect_op("(")
            vals = [self.expr(None, None)]
            while self.accept_op(","):
                vals.append(self.expr(None, None))
            self.expect_op(")")
            all_vals.append(vals)
            if not self.accept_op(","):
                break
        return self.insert_rows(table, idx, all_vals)

    def insert_rows(self, table, idx, all_vals):
        self.s.touch(table.name)
        new_rows = []
        for vals in all_vals:
            if len(vals) != len(idx):
                raise SqlError(110, "There are fewer columns in the INSERT statement than values specified "
                                    "in the VALUES clause." if len(vals) > len(idx) else
                               "There are more columns in the INSERT statement than values specified "
                               "in the VALUES clause.", 15)
            row = [c.default for c in table.columns]
            for i, v in zip(idx, vals):
                row[i] = convert(table.columns[i].type, v, table.columns[i].name)
            for i, c in enumerate(table.columns):
                if c.identity is not None:
                    if i not in idx:  # a value of its own unless SET IDENTITY_INSERT let one in
                        row[i] = c.identity[0]
                    if row[i] is not None:
                        c.identity[0] = max(c.identity[0], row[i] + c.identity[1]) if c.identity[1] > 0 \
                            else min(c.identity[0], row[i] + c.identity[1])
            for c, v in zip(table.columns, row):
                if v is None and not c.nullable:
                    raise SqlError(515, f"Cannot insert the value NULL into column '{c.name}', table "
                                        f"'{table.name}'; column does not allow nulls. INSERT fails.")
            new_rows.append(row)
        self.check_rows(table, new_rows, table.rows, "INSERT")
        self.check_new_keys(table, new_rows)
        table.rows.extend(new_rows)
        return Result(count=len(new_rows))

    def check_rows(self, table, rows, others, verb):
        """CHECK, UNIQUE and FOREIGN KEY constraints of new or changed rows
        (others: the table's rows that stay as they are); error 547 or 2627."""
        for name, cond, used in table.checks:
            for row in rows:
                if not cond(row) and all(row[i] is not None for i in used):
                    raise SqlError(547, f"The {verb} statement conflicted with the CHECK constraint \"{name}\". "
                                        f"The conflict occurred in database \"{self.s.dbname}\", table "
                                        f"\"dbo.{table.name}\".")
        for name, idx in table.uniques:
            seen = {tuple(key_form(r[i]) for i in idx) for r in others}
            for row in rows:
                k = tuple(key_form(row[i]) for i in idx)
                if k in seen:
                    shown = ", ".join("NULL" if row[i] is None else format_value(row[i]) for i in idx)
                    raise SqlError(2627, f"Violation of UNIQUE KEY constraint '{name}'. Cannot insert duplicate "
                                         f"key in object 'dbo.{table.name}'. The duplicate key value is ({shown}).",
                                   14)
                seen.add(k)
        for name, idx, parent, pidx in table.fks:
            ptable = self.s.table(parent) if parent.lower() != table.name.lower() else None
            prows = ptable.rows if ptable else others + rows
            present = {tuple(key_form(r[i]) for i in pidx) for r in prows}
            for row in rows:
                k = tuple(key_form(row[i]) for i in idx)
                if None not in k and k not in present:
                    raise SqlError(547, f"The {verb} statement conflicted with the FOREIGN KEY constraint "
                                        f"\"{name}\". The conflict occurred in database \"{self.s.dbname}\", "
                                        f"table \"dbo.{parent}\".")

    def check_referenced(self, table, removed, remaining, verb):
        """Error 547 when rows of other tables still refer to removed rows."""
        if not removed:
            return
        for child in list(self.s.db.values()):
            if not isinstance(child, Table):
                continue
            for name, idx, parent, pidx in child.fks:
                if parent.lower() != table.name.lower():
                    continue
                gone = {tuple(key_form(r[i]) for i in pidx) for r in removed}
                gone -= {tuple(key_form(r[i]) for i in pidx) for r in remaining}
                rows = remaining if child is table else child.rows
                if any(tuple(key_form(r[i]) for i in idx) in gone for r in rows):
                    raise SqlError(547, f"The {verb} statement conflicted with the REFERENCE constraint "
                                        f"\"{name}\". The conflict occurred in database \"{self.s.dbname}\", "
                                        f"table \"dbo.{child.name}\".")

    def check_new_keys(self, table, new_rows):
        """Raises 2627 when a new row repeats a key; else records the keys."""
        keys = table.pk_indexes()
        if not keys:
            return
        if table.key_set is None:
            table.key_set = {tuple(key_form(r[i]) for i in keys) for r in table.rows}
        added = set()
        for row in new_rows:
            k = tuple(key_form(row[i]) for i in keys)
            if k in table.key_set or k in added:
                shown = ", ".join(format_value(row[i]) for i in keys)
                raise SqlError(2627, f"Violation of PRIMARY KEY constraint '{table.pk_name}'. Cannot insert "
                                     f"duplicate key in object 'dbo.{table.name}'. The duplicate key value is "
                                     f"({shown}).", 14)
            added.add(k)
        table.key_set |= added

    def delete(self):
        self.next()
        self.accept_kw("FROM")
        table = self.s.table(self.object_name(), for_change=True)
        self.s.touch(table.name)
        cond = self.where(table)
        keep = [r for r in table.rows if not cond(r)]
        self.check_referenced(table, [r for r in table.rows if cond(r)], keep, "DELETE")
        count = len(table.rows) - len(keep)
        table.rows = keep
        table.key_set = None
        return Result(count=count)

    def update(self):
        self.next()
        table = self.s.table(self.object_name(), for_change=True)
        self.s.touch(table.name)
        self.expect_kw("SET")
        sets = []
        while True:
            i = table.col_index(self.ident())
            self.expect_op("=")
            sets.append((i, self.expr_ast(table)))
            if not self.accept_op(","):
                break
        cond = self.where(table)
        new_rows = []
        count = 0
        for r in table.rows:
            if cond(r):
                r = list(r)
                old = tuple(r)
                for i, e in sets:
                    r[i] = convert(table.columns[i].type, e(old), table.columns[i].name)
                    if r[i] is None and not table.columns[i].nullable:
                        raise SqlError(515, f"Cannot insert the value NULL into column "
                                            f"'{table.columns[i].name}', table '{table.name}'; column does "
                                            f"not allow nulls. UPDATE fails.")
                count += 1
            new_rows.append(r)
        changed = [r for r, old in zip(new_rows, table.rows) if r is not old]
        self.check_rows(table, changed, [r for r, old in zip(new_rows, table.rows) if r is old], "UPDATE")
        self.check_referenced(table, [old for r, old in zip(new_rows, table.rows) if r is not old], new_rows,
                              "UPDATE")
        saved, table.key_set = table.key_set, set()
        try:
            self.check_new_keys(table, new_rows)
        except SqlError:
            table.key_set = saved
            raise
        table.rows = new_rows
        return Result(count=count)

    def select(self):
        self.next()
        top = None
        if self.accept_kw("TOP"):
            paren = self.accept_op("(")
            top = int(self.expr(None, None))
            if paren:
                self.expect_op(")")
        # the select list is read once the table is known
        list_start = self.i
        depth = 0
        while True:
            tok = self.peek()
            if tok.kind == "end" or (depth == 0 and (tok.is_kw("FROM", *STATEMENT_WORDS - {"SET"}) or
                                                      (tok.kind == "op" and tok.text == ";"))):
                break
            if tok.kind == "op" and tok.text == "(":
                depth += 1
            elif tok.kind == "op" and tok.text == ")":
                depth -= 1
            self.next()
        list_end = self.i
        table = None
        if self.accept_kw("FROM"):
            table = self.s.table(self.object_name())
        cond = self.where(table) if table else (lambda r: True)
        order = []
        if self.accept_kw("ORDER"):
            self.expect_kw("BY")
            while True:
                tok = self.peek()
                if tok.kind == "num":
                    self.next()
                    ref = ("pos", int(tok.text) - 1)
                else:
                    ref = ("col", table.col_index(self.ident()) if table else self.syntax(tok))
                desc = bool(self.accept_kw("DESC"))
                if not desc:
                    self.accept_kw("ASC")
                order.append((ref, desc))
                if not self.accept_op(","):
                    break
        after = self.i
        self.i = list_start
        items = self.select_list(table, list_end)
        self.i = after

        rows = [r for r in table.rows if cond(r)] if table else [()]
        aggregate = any(kind == "agg" for kind, *_ in items)
        if aggregate:
            out_rows = [[self.aggregate(item, table, rows) for item in items]]
        else:
            for ref, desc in reversed(order):
                if ref[0] == "col":
                    rows.sort(key=lambda r, i=ref[1]: sort_key(r[i]), reverse=desc)
            out_rows = [[item[2](r) if item[0] == "expr" else r[item[2]] for item in items] for r in rows]
            for ref, desc in reversed(order):
                if ref[0] == "pos":
                    out_rows.sort(key=lambda r, i=ref[1]: sort_key(r[i]), reverse=desc)
        if top is not None:
            out_rows = out_rows[:top]
        cols = []
        for n, item in enumerate(items):
            kind, name = item[0], item[1]
            if kind == "col":
                c = table.columns[item[2]]
                cols.append((name, c.type, c.nullable))
            elif kind == "agg" and item[2] in ("MIN", "MAX") and item[3] is not None:
                cols.append((name, table.columns[item[3]].type, True))
            elif kind == "agg":
                cols.append((name, ColType("int"), False))
            else:
                cols.append((name, infer_type([r[n] for r in out_rows]), True))
        for n, (name, t, _) in enumerate(cols):
            if items[n][0] == "expr":
                for r in out_rows:
                    r[n] = convert(t, r[n], name)
        return Result(count=len(out_rows), columns=cols, rows=out_rows)

    def select_list(self, table, end):
        items = []
        while self.i < end:
            if self.accept_op("*"):
                if table is None:
                    self.syntax(self.peek())
                items.extend(("col", c.name, i) for i, c in enumerate(table.columns))
            elif (self.peek().is_kw("COUNT", "MIN", "MAX") and self.peek(1).kind == "op"
                  and self.peek(1).text == "("):
                fn = self.next().text.upper()
                self.expect_op("(")
                col = None
                if not self.accept_op("*"):
                    col = table.col_index(self.ident()) if table else self.syntax(self.peek())
                self.expect_op(")")
                items.append(["agg", self.alias(""), fn, col])
            elif self.peek().kind in ("id", "qid") and table is not None and not (
                    self.peek(1).kind == "op" and self.peek(1).text in ("+", "-", "(")):
                name = self.ident()
                i = table.col_index(name)
                items.append(["col", self.alias(table.columns[i].name), i])
            else:
                e = self.expr_ast(table)
                items.append(["expr", self.alias(""), e])
            if self.i < end:
                self.expect_op(",")
        if not items:
            self.syntax(self.peek())
        return items

    def alias(self, default):
        if self.accept_kw("AS"):
            return self.ident()
        if self.peek().kind in ("id", "qid") and not self.peek().is_kw("FROM", *STATEMENT_WORDS):
            return self.ident()
        return default

    def aggregate(self, item, table, rows):
        _, _, fn, col = item
        if fn == "COUNT":
            return len(rows) if col is None else sum(1 for r in rows if r[col] is not None)
        vals = [r[col] for r in rows if r[col] is not None]
        if not vals:
            return None
        return min(vals, key=sort_key) if fn == "MIN" else max(vals, key=sort_key)

    def where(self, table):
        if not self.accept_kw("WHERE"):
            return lambda r: True
        return self.or_cond(table)

    def or_cond(self, table):
        left = self.and_cond(table)
        while self.accept_kw("OR"):
            right = self.and_cond(table)
            left = (lambda a, b: lambda r: a(r) or b(r))(left, right)
        return left

    def and_cond(self, table):
        left = self.cond(table)
        while self.accept_kw("AND"):
            right = self.cond(table)
            left = (lambda a, b: lambda r: a(r) and b(r))(left, right)
        return left

    def cond(self, table):
        if self.accept_op("("):
            c = self.or_cond(table)
            self.expect_op(")")
            return c
        if self.accept_kw("NOT"):
            inner = self.cond(table)
            return lambda r: not inner(r)
        left = self.expr_ast(table)
        if self.accept_kw("IS"):
            negate = bool(self.accept_kw("NOT"))
            self.expect_kw("NULL")
            return lambda r: (left(r) is None) != negate
        tok = self.next()
        if tok.kind != "op" or tok.text not in ("=", "<>", "!=", "<", ">", "<=", ">="):
            self.syntax(tok)
        right = self.expr_ast(table)
        op = tok.text

        def test(r):
            a, b = left(r), right(r)
            if a is None or b is None:
                return False
            a, b = comparable(a, b)
            return {"=": a == b, "<>": a != b, "!=": a != b, "<": a < b, ">": a > b,
                    "<=": a <= b, ">=": a >= b}[op]
        return test

    def expr(self, table, row):
        return self.expr_ast(table)(row)

    def expr_ast(self, table):
        left = self.term(table)
        while self.peek().kind == "op" and self.peek().text in ("+", "-"):
            op = self.next().text
            right = self.term(table)
            left = (lambda a, b, o: lambda r: arith(a(r), b(r), o))(left, right, op)
        return left

    def term(self, table):
        tok = self.next()
        if tok.kind == "op" and tok.text == "-":
            inner = self.term(table)
            return lambda r: None if inner(r) is None else -inner(r)
        if tok.kind == "op" and tok.text == "(":
            e = self.expr_ast(table)
            self.expect_op(")")
            return e
        if tok.kind == "num":
            text = tok.text
            v = int(text) if re.fullmatch(r"\d+", text) else (
                float(text) if "e" in text.lower() else decimal.Decimal(text))
            return lambda r: v
        if tok.kind in ("str", "nstr"):
            s = tok.text[tok.text.index("'") + 1:-1].replace("''", "'")
            return lambda r: s
        if tok.kind == "hex":
            b = bytes.fromhex(tok.text[2:])
            return lambda r: b
        if tok.is_kw("NULL"):
            return lambda r: None
        if tok.kind == "var":
            name = tok.text.lower()
            if name == "@@trancount":
                return lambda r: self.s.trancount
            if name == "@@spid":
                return lambda r: self.s.spid
            if name == "@@version":
                return lambda r: f"{SERVER_PRODUCT} 2022 (RTM) - 16.0.2000.0 (trovix TDS test responder)"
            if name not in self.params:
                raise SqlError(137, f"Must declare the scalar variable \"{tok.text}\".", 15)
            v = self.params[name]
            return lambda r: v
        if tok.kind in ("id", "qid") and table is not None:
            i = table.col_index(tok.text)
            return lambda r: r[i]
        self.syntax(tok)


def key_form(v):
    return v.lower().rstrip() if isinstance(v, str) else v


def sort_key(v):
    return (0, 0) if v is None else (1, v.lower() if isinstance(v, str) else v)


def comparable(a, b):
    if isinstance(a, str) and not isinstance(b, str):
        a = convert_like(b, a)
    elif isinstance(b, str) and not isinstance(a, str):
        b = convert_like(a, b)
    if isinstance(a, str):
        return a.lower().rstrip(), b.lower().rstrip()
    if isinstance(a, float) or isinstance(b, float):
        return float(a), float(b)
    return a, b


def convert_like(model, s):
    try:
        if isinstance(model, dt.datetime):
            return convert(ColType("datetime2", scale=7), s, "")
        if isinstance(model, dt.date):
            return convert(ColType("date"), s, "")
        if isinstance(model, dt.time):
            return convert(ColType("time", scale=7), s, "")
        if isinstance(model, (int, decimal.Decimal)):
            return decimal.Decimal(s)
        if isinstance(model, float):
            return float(s)
    except (ValueError, SqlError):
        pass
    raise SqlError(245, f"Conversion failed when converting the value '{s}'.")


def arith(a, b, op):
    if a is None or b is None:
        return None
    if isinstance(a, str) and isinstance(b, str) and op == "+":
        return a + b
    if isinstance(a, float) or isinstance(b, float):
        a, b = float(a), float(b)
    elif isinstance(a, decimal.Decimal) or isinstance(b, decimal.Decimal):
        a, b = decimal.Decimal(a), decimal.Decimal(b)
    return a + b if op == "+" else a - b


# ---------------------------------------------------------------- catalogue
# The catalogue queries the transfer's MS SQL reader sends (the texts of
# src/schema/CatalogueSql.h), recognised by their whole text with blanks
# collapsed and case ignored, and answered from the store's own tables,
# constraints, CREATE INDEX indexes and CREATE TRIGGER triggers. No other
# query of the system catalogue is answered.

SWITCH_RECORD = "trovix_responder_switches"
TRIGGER_RE = re.compile(r"\s*CREATE\s+TRIGGER\s+(\[[^\]]+\]|\w+)\s+ON\s+(?:\w+\.)?(\[[^\]]+\]|\w+)\s", re.I)
SYSNAME = ColType("nvarchar", 128)
BIT_TYPE = ColType("bit")


def unbracket(name):
    return name[1:-1] if name.startswith("[") else name


def normalised(sql):
    return " ".join(sql.split()).upper()


def user_objects(db):
    """The tables and views of a database, without the switch record."""
    return [o for o in db.values() if o.name.lower() != SWITCH_RECORD]


def catalogue_indexes(table):
    """(name, [(column, ...), type, primary, unique, disabled]) of a table's
    indexes: its key's, its UNIQUE constraints' and those of CREATE INDEX."""
    out = []
    if table.pk_indexes():
        out.append((table.pk_name, ([table.columns[i].name for i in table.pk_indexes()],
                                    "CLUSTERED" if table.pk_clustered else "NONCLUSTERED", True, True, False)))
    made = {ix.name.lower() for ix in table.indexes}
    for name, cols in table.uniques:
        if name.lower() not in made:
            out.append((name, ([table.columns[i].name for i in cols], "NONCLUSTERED", False, True, False)))
    for ix in table.indexes:
        out.append((ix.name, (ix.columns, "CLUSTERED" if ix.clustered else "NONCLUSTERED", False, ix.unique,
                              ix.disabled)))
    return out


def catalogue_tables(session):
    rows = [[o.name] for o in user_objects(session.db)]
    return Result(count=len(rows), columns=[("TABLE_NAME", SYSNAME, False)], rows=rows)


def catalogue_counter_table(session):
    rows = [[o.name] for o in user_objects(session.db) if o.name.upper() == "GENIDTAB"]
    return Result(count=len(rows), columns=[("TABLE_NAME", SYSNAME, False)], rows=rows)


def catalogue_index_rows(session):
    rows = []
    for t in user_objects(session.db):
        if isinstance(t, Table):
            for name, (cols, kind, primary, unique, disabled) in catalogue_indexes(t):
                rows += [[t.name, name, c, kind, n, primary, unique, disabled] for n, c in enumerate(cols, 1)]
    columns = [("TABLE_NAME", SYSNAME, False), ("INDEX_NAME", SYSNAME, True), ("COLUMN_NAME", SYSNAME, True),
               ("INDEX_TYPE", ColType("nvarchar", 60), True), ("INDEX_COLUMN_ID", ColType("int"), False),
               ("PRIMARY_KEY", BIT_TYPE, True), ("UNIQUENESS", BIT_TYPE, True), ("INDEX_DISABLED", BIT_TYPE, True)]
    return Result(count=len(rows), columns=columns, rows=rows)


def catalogue_trigger_rows(session):
    rows = [[t.name, tr.name, tr.text, tr.disabled] for t in user_objects(session.db) if isinstance(t, Table)
            for tr in t.triggers]
    columns = [("TABLE_NAME", SYSNAME, False), ("TRIGGER_NAME", SYSNAME, False),
               ("TRIGGER_BODY", ColType("text", -1), True), ("TRIGGER_DISABLED", BIT_TYPE, False)]
    return Result(count=len(rows), columns=columns, rows=rows)


def catalogue_own_schema(session):
    """Every object of the responder belongs to the schema dbo."""
    return Result(count=1, columns=[("SCHEMA_NAME", SYSNAME, True)], rows=[["dbo"]])


CATALOGUE_QUERIES = {normalised(sql): handler for sql, handler in [
    ("SELECT SCHEMA_NAME()", catalogue_own_schema),
    ("SELECT [TABLES].TABLE_NAME FROM INFORMATION_SCHEMA.[TABLES]", catalogue_tables),
    ("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME='GENIDTAB'", catalogue_counter_table),
    ("SELECT TB.NAME AS TABLE_NAME, IX.NAME AS INDEX_NAME, CL.NAME AS COLUMN_NAME,IX.TYPE_DESC AS INDEX_TYPE,"
     " IC.INDEX_COLUMN_ID AS INDEX_COLUMN_ID, IX.IS_PRIMARY_KEY AS PRIMARY_KEY, IX.IS_UNIQUE AS UNIQUENESS,"
     " IX.IS_DISABLED AS INDEX_DISABLED FROM SYS.[TABLES] TB"
     " INNER JOIN SYS.[INDEXES] IX ON IX.OBJECT_ID = TB.OBJECT_ID"
     " INNER JOIN SYS.[INDEX_COLUMNS] IC ON IC.OBJECT_ID = TB.OBJECT_ID AND IC.INDEX_ID = IX.INDEX_ID"
     " INNER JOIN SYS.[COLUMNS] CL ON CL.OBJECT_ID = TB.OBJECT_ID AND CL.COLUMN_ID = IC.COLUMN_ID"
     " WHERE IX.TYPE<>0 AND TB.TYPE='U' AND TB.SCHEMA_ID=SCHEMA_ID()", catalogue_index_rows),
    ("SELECT TBL.NAME AS TABLE_NAME, TRG.NAME AS TRIGGER_NAME,"
     " CAST(SMD.[DEFINITION] AS TEXT) AS TRIGGER_BODY, TRG.IS_DISABLED AS TRIGGER_DISABLED"
     " FROM [SYS].[TABLES] TBL INNER JOIN [SYS].[TRIGGERS] TRG ON TBL.[OBJECT_ID]=TRG.[PARENT_ID]"
     " INNER JOIN [SYS].[SQL_MODULES] SMD ON TRG.[OBJECT_ID]=SMD.[OBJECT_ID]"
     " WHERE TBL.TYPE='U' AND TBL.SCHEMA_ID=SCHEMA_ID()", catalogue_trigger_rows),
]}


def catalogue_result(session, sql):
    """The answer to one of the reader's catalogue queries; None for any
    other statement; error 102 for another query of the system catalogue."""
    text = normalised(sql)
    handler = CATALOGUE_QUERIES.get(text)
    if handler is not None:
        return handler(session)
    if "INFORMATION_SCHEMA" in text or "SYS." in text or "[SYS]" in text:
        raise SqlError(102, "This test responder answers only the catalogue queries of the transfer's reader "
                            "(src/schema/CatalogueSql.h), recognised by their whole text; this one is not "
                            f"among them: {sql[:200]}", 15)
    return None


# ---------------------------------------------------------------- sessions

class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

    def __init__(self, addr, user, password):
        super().__init__(addr, Session)
        self.user = user
        self.password = password
        self.databases = {}
        self.code_pages = {}  # database -> code page of a collation CREATE DATABASE named
        self.lock = threading.Lock()
        self.next_spid = 51

    def database(self, name):
        return self.databases.setdefault(name.lower(), {})

    def code_page(self, name):
        """The code page of a database's default collation."""
        return self.code_pages.get(name.lower(), 1252)


class Session(socketserver.BaseRequestHandler):
    def setup(self):
        self.packet_size = 4096
        self.trancount = 0
        self.work = None  # the transaction's own copy of the database
        self.dirty = set()
        self.savepoints = {}
        self.prepared = {}
        self.next_handle = 1
        self.dbname = "master"
        with self.server.lock:
            self.spid = self.server.next_spid
            self.server.next_spid += 1

    @property
    def db(self):
        return self.work if self.work is not None else self.server.database(self.dbname)

    def table(self, name, for_change=False):
        t = self.db.get(name.lower())
        if t is None:
            raise SqlError(208, f"Invalid object name '{name}'.")
        if isinstance(t, View):
            if for_change:
                raise SqlError(4405, f"View '{t.name}' cannot be changed by this test responder.")
            res = Parser(t.tokens, {}, self).select()
            view = Table(t.name, [Column(n, ct, nullable) for n, ct, nullable in res.columns], None)
            view.rows = res.rows
            return view
        return t

    # -- transactions
    # A transaction works on a copy of the database of its own, so other
    # sessions see none of its changes; COMMIT puts the tables it changed into
    # the shared database (the last commit of a table wins: no locks).
    def touch(self, name):
        """Notes that the statement changes the table (created, dropped, rows)."""
        self.dirty.add(name.lower())

    def begin_tran(self):
        if self.trancount == 0:
            self.work = copy.deepcopy(self.server.database(self.dbname))
            self.dirty = set()
            self.savepoints = {}
            self.env.append(envchange_bytes(8, struct.pack("<Q", self.spid), b""))
        self.trancount += 1

    def commit(self):
        if self.trancount == 0:
            raise SqlError(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.")
        self.trancount -= 1
        if self.trancount == 0:
            shared = self.server.database(self.dbname)
            for name in self.dirty:
                if name in self.work:
                    shared[name] = self.work[name]
                else:
                    shared.pop(name, None)
            self.work = None
            self.env.append(envchange_bytes(9, b"", struct.pack("<Q", self.spid)))

    def rollback(self, savepoint=None):
        if self.trancount == 0:
            raise SqlError(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.")
        if savepoint is not None:
            saved = self.savepoints.get(savepoint.lower())
            if saved is None:
                raise SqlError(6401, f"Cannot roll back {savepoint}. No transaction or savepoint of that name "
                                     f"was found.")
            self.work = copy.deepcopy(saved)
            return
        self.work = None
        self.trancount = 0
        self.env.append(envchange_bytes(10, b"", struct.pack("<Q", self.spid)))

    def create_trigger(self, match, sql):
        """CREATE TRIGGER name ON table ...: the whole batch is the trigger's
        text, kept for the catalogue; the trigger never runs."""
        name, table = (unbracket(g) for g in match.groups())
        table = self.table(table, for_change=True)
        if any(tr.name.lower() == name.lower() for t in self.db.values() if isinstance(t, Table)
               for tr in t.triggers):
            raise SqlError(2714, f"There is already an object named '{name}' in the database.")
        table.triggers.append(Trigger(name, sql.strip()))
        self.touch(table.name)
        return Result()

    def record_switch(self, text):
        """Adds a switching statement to the database's record: the rows of
        the table SWITCH_RECORD (seq, statement), which the catalogue does not
        list. It is a table of the store, so a rolled back transaction takes
        its lines with it, as it takes the switch itself."""
        record = self.db.get(SWITCH_RECORD)
        if record is None:
            record = Table(SWITCH_RECORD, [Column("seq", ColType("int")),
                                           Column("statement", ColType("nvarchar", 400))], None)
            self.db[SWITCH_RECORD] = record
        record.rows.append([len(record.rows) + 1, text])
        self.touch(SWITCH_RECORD)

    def save_tran(self, name):
        if self.trancount == 0:
            raise SqlError(628, "Cannot issue SAVE TRANSACTION when there is no active transaction.")
        self.savepoints[name.lower()] = copy.deepcopy(self.work)

    # -- packets
    def read_message(self):
        ptype = None
        body = bytearray()
        while True:
            head = self.recv_exact(8)
            if head is None:
                return None, None
            t, status, length = head[0], head[1], struct.unpack(">H", head[2:4])[0]
            if length < 8:
                raise ProtocolError("packet length below its header")
            body += self.recv_exact(length - 8) or b""
            ptype = t
            if status & 0x01:
                return ptype, bytes(body)

    def recv_exact(self, n):
        out = bytearray()
        while len(out) < n:
            chunk = self.request.recv(n - len(out))
            if not chunk:
                return None
            out += chunk
        return bytes(out)

    def send_message(self, data, ptype=PKT_REPLY):
        room = self.packet_size - 8
        pos = 0
        packet_id = 1
        while True:
            chunk = data[pos:pos + room]
            pos += len(chunk)
            last = pos >= len(data)
            header = struct.pack(">BBHHBB", ptype, 1 if last else 0, len(chunk) + 8, self.spid,
                                 packet_id & 0xFF, 0)
            self.request.sendall(header + chunk)
            packet_id += 1
            if last:
                break

    def handle(self):
        try:
            ptype, body = self.read_message()
            if ptype != PKT_PRELOGIN:
                return
            self.send_message(prelogin_reply())
            ptype, body = self.read_message()
            if ptype != PKT_LOGIN7 or not self.login(body):
                return
            while True:
                ptype, body = self.read_message()
                if ptype is None:
                    return
                self.env = []
                try:
                    with self.server.lock:
                        out = self.request_reply(ptype, body)
                except ProtocolError:
                    raise
                except Exception as e:  # a fault of the responder: say so, keep the session
                    log(f"session {self.spid}: {traceback.format_exc()}")
                    out = error_bytes(SqlError(50000, f"TDS test responder fault: {type(e).__name__}: {e}")) + \
                        done_bytes(TOK_DONE, DONE_ERROR, 0)
                self.send_message(out)
        except (ProtocolError, ConnectionError, OSError) as e:
            log(f"session {self.spid}: {e}")

    def request_reply(self, ptype, body):
        if ptype == PKT_SQL_BATCH:
            return self.sql_batch(body)
        if ptype == PKT_RPC:
            return self.rpc(body)
        if ptype == PKT_TRANS_MGR:
            return self.trans_mgr(body)
        if ptype == PKT_ATTENTION:
            return done_bytes(TOK_DONE, DONE_ATTN, 0)
        raise ProtocolError(f"request type 0x{ptype:02x} is not supported")

    def login(self, body):
        def field(off_pos):
            off, n = struct.unpack_from("<HH", body, off_pos)
            return body[off:off + 2 * n]

        if len(body) < 94:
            raise ProtocolError("LOGIN7 too short")
        self.packet_size = max(512, min(32767, struct.unpack_from("<I", body, 8)[0] or 4096))
        user = field(40).decode("utf-16-le")
        # LOGIN7 hides the password: each byte's halves swapped, then XOR 0xA5
        password = bytes(((b ^ 0xA5) >> 4 | ((b ^ 0xA5) & 0x0F) << 4) for b in field(44)).decode("utf-16-le")
        database = field(68).decode("utf-16-le")
        if user != self.server.user or password != self.server.password:
            out = error_bytes(SqlError(18456, f"Login failed for user '{user}'.", 14, 1))
            out += done_bytes(TOK_DONE, DONE_ERROR, 0)
            self.send_message(out)
            return False
        if database:
            self.dbname = database
        out = bytearray()
        out += envchange_bytes(1, b_varchar(self.dbname), b_varchar("master"), raw=True)
        out += envchange_bytes(7, COLLATION_BYTES[self.server.code_page(self.dbname)], b"")
        out += envchange_bytes(2, b_varchar("us_english"), b_varchar(""), raw=True)
        out += info_bytes(5701, f"Changed database context to '{self.dbname}'.")
        # The program name and version a real server sends (SQL Server 2022,
        # as the pre-login says): drivers report them as the system's name and
        # version (ODBC's SQL_DBMS_NAME, SQL_DBMS_VER), and clients choose
        # their SQL by them.
        ack = bytes([1]) + bytes([0x74, 0x00, 0x00, 0x04]) + b_varchar(SERVER_PRODUCT) + \
            bytes(SERVER_VERSION)
        out += bytes([TOK_LOGINACK]) + struct.pack("<H", len(ack)) + ack
        out += envchange_bytes(4, b_varchar(str(self.packet_size)), b_varchar("4096"), raw=True)
        out += done_bytes(TOK_DONE, 0, 0)
        self.send_message(bytes(out))
        return True

    # -- requests
    def skip_all_headers(self, body):
        if len(body) < 4:
            raise ProtocolError("request without headers")
        total = struct.unpack_from("<I", body, 0)[0]
        return total

    def sql_batch(self, body):
        sql = body[self.skip_all_headers(body):].decode("utf-16-le")
        log(f"session {self.spid} batch: {sql}")
        return bytes(self.render(self.run_sql(sql, {}), TOK_DONE, final=True))

    def run_sql(self, sql, params):
        """Each statement's Result or SqlError, in order."""
        try:
            known = catalogue_result(self, sql)
            if known is not None:
                return [known]
            trigger = TRIGGER_RE.match(sql)
            if trigger:
                return [self.create_trigger(trigger, sql)]
            return list(Parser(tokenize(sql), params, self).statements())
        except SqlError as e:  # text that does not even split into tokens
            return [e]

    def render(self, items, done_token, final, more_after=False):
        """The tokens of statement outcomes, each closed by done_token."""
        out = bytearray()
        items = list(items) or [Result()]
        for n, res in enumerate(items):
            out += self.take_env()
            more = n < len(items) - 1 or not final or more_after
            if isinstance(res, SqlError):
                out += error_bytes(res)
                out += done_bytes(done_token, DONE_ERROR | (DONE_MORE if more else 0), 0)
                continue
            if res.columns is not None:
                out += colmetadata_bytes(res.columns)
                for row in res.rows:
                    out += row_bytes(res.columns, row)
            status = DONE_COUNT if res.count is not None else 0
            if more:
                status |= DONE_MORE
            out += done_bytes(done_token, status, res.count or 0)
        return out

    def take_env(self):
        out = b"".join(self.env)
        self.env = []
        return out

    def rpc(self, body):
        r = Reader(body, self.skip_all_headers(body))
        calls = []
        while not r.at_end():
            calls.append(self.read_rpc(r))
            if not r.at_end():
                flag = r.u8()
                if flag not in (0x80, 0xFF, 0xFE):
                    raise ProtocolError(f"unexpected RPC separator 0x{flag:02x}")
        out = bytearray()
        for n, (proc, params, bad) in enumerate(calls):
            out += self.run_rpc(proc, params, bad, more_after=n < len(calls) - 1)
        return bytes(out)

    def read_rpc(self, r):
        n = r.u16()
        if n == 0xFFFF:
            pid = r.u16()
            proc = PROC_NAMES.get(pid)
            if proc is None:
                raise ProtocolError(f"procedure number {pid} is not supported")
        else:
            proc = r.take(2 * n).decode("utf-16-le").lower()
        r.u16()  # option flags
        params = []
        bad = None
        while not r.at_end() and r.data[r.pos] not in (0x80, 0xFF, 0xFE):
            name = r.b_varchar()
            status = r.u8()
            info = read_type_info(r)
            try:
                value = read_param_value(r, info)
            except BadParam as e:
                value = None
                if bad is None:
                    bad = SqlError(8023, f"The incoming tabular data stream (TDS) remote procedure call (RPC) "
                                         f"protocol stream is incorrect. Parameter {len(params) + 1} "
                                         f"(\"{name}\"): The supplied value is not a valid instance of its data "
                                         f"type ({e}). Check the source data for invalid values.")
            params.append((name, status, info, value))
        return proc, params, bad

    def run_rpc(self, proc, params, bad, more_after):
        log(f"session {self.spid} rpc {proc}: " + ", ".join(
            f"{p[0]}={short(p[3])}" for p in params))
        out = bytearray()
        ret_values = []
        try:
            if bad is not None:
                raise bad
            if proc == "sp_executesql":
                sql = params[0][3]
                items = self.run_sql(sql, named_params(params[2:], params[1][3] if len(params) > 1 else ""))
            elif proc in ("sp_prepare", "sp_prepexec"):
                handle = self.next_handle
                self.next_handle += 1
                decl, sql = params[1][3] or "", params[2][3]
                self.prepared[handle] = (sql, decl)
                ret_values.append((params[0][0], handle))
                if proc == "sp_prepexec":
                    items = self.run_sql(sql, named_params(params[3:], decl))
                else:
                    items = self.describe(sql)
            elif proc == "sp_execute":
                handle = params[0][3]
                if handle not in self.prepared:
                    raise SqlError(8179, f"Could not find prepared statement with handle {handle}.")
                sql, decl = self.prepared[handle]
                items = self.run_sql(sql, named_params(params[1:], decl))
            elif proc in ("sp_tables", "sp_tableswc"):
                items = [self.sp_tables({p[0].lower(): p[3] for p in params}, proc == "sp_tableswc")]
            elif proc == "sp_unprepare":
                self.prepared.pop(params[0][3], None)
                items = []
            else:
                raise SqlError(2812, f"Could not find stored procedure '{proc}'.")
        except SqlError as e:
            items = [e]
        except IndexError:
            items = [SqlError(201, f"Procedure {proc} expects parameters which were not supplied.")]
        if items:
            out += self.render(items, TOK_DONEINPROC, final=False)
        out += self.take_env()
        for name, value in ret_values:
            out += returnvalue_int(name, value)
        failed = any(isinstance(i, SqlError) for i in items)
        out += bytes([TOK_RETURNSTATUS]) + struct.pack("<i", -6 if failed else 0)
        status = DONE_ERROR if failed else 0
        if more_after:
            status |= DONE_MORE
        last = items[-1] if items else None
        count = 0
        if isinstance(last, Result) and last.count is not None:
            status |= DONE_COUNT
            count = last.count
        out += done_bytes(TOK_DONEPROC, status, count)
        return bytes(out)

    def sp_tables(self, args, qualifier_pattern=False):
        """The tables and views of the session's database, as the catalogue
        procedure lists them (what SQLTables asks for): name patterns with %
        and _, a list of types. sp_tableswc (FreeTDS's call for a server of
        SQL Server 2000 or later when the database name holds a % or _)
        takes the database name as a pattern too."""
        def like(pattern):
            return re.compile("".join(".*" if ch == "%" else "." if ch == "_" else re.escape(ch) for ch in pattern),
                              re.IGNORECASE | re.DOTALL)

        types = args.get("@table_type")
        wanted = {t.strip(" '\"").upper() for t in types.split(",")} if types else {"TABLE", "VIEW"}
        qualifier = args.get("@table_qualifier")
        rx = like(args.get("@table_name") or "%")
        rows = []
        if not qualifier or (like(qualifier).fullmatch(self.dbname) if qualifier_pattern
                             else qualifier.lower() == self.dbname.lower()):
            for obj in sorted(user_objects(self.db), key=lambda o: o.name.lower()):
                kind = "VIEW" if isinstance(obj, View) else "TABLE"
                if kind in wanted and rx.fullmatch(obj.name):
                    rows.append([self.dbname, "dbo", obj.name, kind, None])
        text = ColType("nvarchar", length=128)
        columns = [("TABLE_QUALIFIER", text, True), ("TABLE_OWNER", text, True), ("TABLE_NAME", text, True),
                   ("TABLE_TYPE", ColType("varchar", length=32), True), ("REMARKS", ColType("varchar", length=254), True)]
        return Result(count=len(rows), columns=columns, rows=rows)

    def describe(self, sql):
        """Metadata of a prepared statement: a SELECT's columns without rows."""
        known = catalogue_result(self, sql)
        if known is not None:
            return [Result(columns=known.columns, rows=[])]
        toks = tokenize(sql)
        if not toks[0].is_kw("SELECT"):
            return []
        res = Parser(toks, NullParams(), self).select()
        return [Result(columns=res.columns, rows=[])]

    def trans_mgr(self, body):
        r = Reader(body, self.skip_all_headers(body))
        kind = r.u16()
        log(f"session {self.spid} transaction request {kind}")
        try:
            if kind == 5:  # TM_BEGIN_XACT
                self.begin_tran()
            elif kind in (7, 8):  # TM_COMMIT_XACT, TM_ROLLBACK_XACT
                name_len = r.u8() if not r.at_end() else 0
                r.take(2 * name_len)
                begin_again = (r.u8() & 1) if not r.at_end() else 0
                if self.trancount > 0:
                    if kind == 7:
                        self.commit()
                    else:
                        self.rollback()
                if begin_again:
                    self.begin_tran()
            else:
                raise SqlError(3915, f"Transaction manager request {kind} is not supported.")
        except SqlError as e:
            return self.take_env() + error_bytes(e) + done_bytes(TOK_DONE, DONE_ERROR, 0)
        return self.take_env() + done_bytes(TOK_DONE, 0, 0)


class NullParams(dict):
    """Parameters of a statement being described: every name is known, NULL."""

    def __contains__(self, key):
        return True

    def __getitem__(self, key):
        return None


def named_params(params, decl):
    """Values by name; unnamed ones take the names declared in decl in order."""
    declared = re.findall(r"(@[A-Za-z0-9_]+)", decl or "")
    out = {}
    for n, (name, _status, _info, value) in enumerate(params):
        if not name and n < len(declared):
            name = declared[n]
        out[name] = value
    return out


def short(v):
    s = repr(v)
    return s if len(s) < 80 else s[:60] + f"...({len(v) if hasattr(v, '__len__') else '?'})"


# ---------------------------------------------------------------- token encoders

def envchange_bytes(kind, new, old, raw=False):
    if raw:
        body = bytes([kind]) + new + old
    else:
        body = bytes([kind, len(new)]) + new + bytes([len(old)]) + old
    return bytes([TOK_ENVCHANGE]) + struct.pack("<H", len(body)) + body


def done_bytes(token, status, count):
    return bytes([token]) + struct.pack("<HHQ", status, 0xC1 if count else 0, count)


def error_bytes(e, token=TOK_ERROR):
    body = struct.pack("<iBB", e.number, e.state, e.severity) + us_varchar(e.message) + \
        b_varchar("tds-responder") + b_varchar("") + struct.pack("<i", 1)
    return bytes([token]) + struct.pack("<H", len(body)) + body


def info_bytes(number, message):
    return error_bytes(SqlError(number, message, 0, 1), TOK_INFO)


def colmetadata_bytes(columns):
    out = bytearray([TOK_COLMETADATA]) + struct.pack("<H", len(columns))
    for name, t, nullable in columns:
        flags = 0x0001 if nullable else 0
        flags |= 0x0008  # updatable unknown
        out += struct.pack("<IH", 0, flags) + type_info(t)
        if t.name in ("text", "ntext", "image"):
            out += bytes([1]) + us_varchar("t")
        out += b_varchar(name)
    return bytes(out)


def row_bytes(columns, row):
    if any(v is None for v in row):
        bitmap = bytearray((len(row) + 7) // 8)
        body = bytearray()
        for i, ((_, t, _), v) in enumerate(zip(columns, row)):
            if v is None:
                bitmap[i // 8] |= 1 << (i % 8)
            else:
                body += encode_value(t, v)
        return bytes([TOK_NBCROW]) + bytes(bitmap) + bytes(body)
    return bytes([TOK_ROW]) + b"".join(encode_value(t, v) for (_, t, _), v in zip(columns, row))


def returnvalue_int(name, value):
    body = struct.pack("<H", 0) + b_varchar(name) + bytes([1]) + struct.pack("<IH", 0, 0) + \
        bytes([INTN, 4, 4]) + struct.pack("<i", value)
    return bytes([TOK_RETURNVALUE]) + body


def prelogin_reply():
    options = [(0, bytes([16, 0, 0x07, 0xD0, 0, 0])),  # version
               (1, bytes([2])),  # ENCRYPT_NOT_SUP
               (2, bytes([0])),  # instance: matched
               (3, b""),  # thread id
               (4, bytes([0]))]  # MARS off
    head = bytearray()
    data = bytearray()
    offset = 5 * len(options) + 1
    for token, value in options:
        head += struct.pack(">BHH", token, offset + len(data), len(value))
        data += value
    return bytes(head) + b"\xff" + bytes(data)


def log(msg):
    if os.environ.get("TDS_RESPONDER_LOG"):
        with open(os.environ["TDS_RESPONDER_LOG"], "a", encoding="utf-8") as f:
            f.write(msg + "\n")


def main():
    ap = argparse.ArgumentParser(description="TDS 7.4 test responder over an in-memory store")
    ap.add_argument("--user", required=True)
    ap.add_argument("--password-file", required=True, help="file whose first line is the password")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file", help="where to write the port once listening")
    args = ap.parse_args()
    with open(args.password_file, encoding="utf-8") as f:
        password = f.readline().rstrip("\r\n")
    server = Server(("127.0.0.1", args.port), args.user, password)
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(f"{port}\n")
        os.replace(tmp, args.port_file)
    print(f"tds-responder listening on 127.0.0.1:{port}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
