/*
 * Implements the Oracle type knowledge the driver uses while describing, binding and fetching.
 * ClientCodec::Open maps the Oracle character-set name to an iconv name through IconvNameOf. For
 * single-byte sets it also builds, once, a byte-to-UTF-8 table and a code-point-to-byte map, which
 * ToClient and FromClient then use alone; UTF-8 text is just copied. DescribeColumn turns the
 * attributes OCI reports for a select-list item into the reported column description plus the
 * external type and define width, using the codec only for text widths. The DATE and NUMBER
 * helpers convert between Oracle's value forms and the program's ticks and decimal text.
 */
#include "db/drivers/oracle/OracleTypes.h"

#include <algorithm>

#include "db/DateTime.h"
#include "db/DbError.h"
#include "platform/CodePage.h"
#include "platform/Text.h"

namespace trovix::db::oracle {

namespace {

// The code point at s[i], advancing i; U+FFFD for a malformed sequence.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
    // A lead byte's high bits give the number of continuation bytes: 110xxxxx one, 1110xxxx two,
    // 11110xxx three. A stray continuation byte (10xxxxxx) is malformed, and only that byte is
    // consumed.
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (more < 0) return 0xFFFD;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9, cp starts at 3 and becomes (3 << 6) | 0x29 = 0xE9.
    char32_t cp = b & (0x3F >> more);
    for (; more > 0; --more) {
        // A truncated sequence returns U+FFFD and leaves i on the byte that broke it, so that byte
        // is decoded on its own next.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp;
}

}  // namespace

std::string IconvNameOf(std::string_view oracleName) {
    // Matching ignores surrounding spaces and letter case; a name not in the table gives an empty
    // string, which Open rejects.
    const std::string n = UpperAscii(Trim(oracleName));
    static const std::pair<const char*, const char*> kNames[] = {
        {"AL32UTF8", "UTF-8"},          {"UTF8", "UTF-8"},           {"CL8MSWIN1251", "CP1251"},
        {"CL8KOI8R", "KOI8-R"},         {"CL8KOI8U", "KOI8-U"},      {"CL8ISO8859P5", "ISO-8859-5"},
        {"RU8PC866", "CP866"},          {"WE8MSWIN1252", "CP1252"},  {"WE8ISO8859P1", "ISO-8859-1"},
        {"WE8ISO8859P15", "ISO-8859-15"}, {"EE8MSWIN1250", "CP1250"}, {"US7ASCII", "ASCII"},
    };
    for (const auto& [ora, iconv] : kNames)
        if (n == ora) return iconv;
    return {};
}

void ClientCodec::Open(std::string_view oracleName) {
    std::string name = UpperAscii(Trim(oracleName));
    // An empty or blank name falls back to AL32UTF8.
    if (name.empty()) name = "AL32UTF8";
    const std::string iconvName = IconvNameOf(name);
    if (iconvName.empty())
        throw DbError("Oracle connection: the CharacterSet \"" + name +
                      "\" is not one this program converts; use CL8MSWIN1251, AL32UTF8, CL8KOI8R, "
                      "CL8ISO8859P5, RU8PC866, WE8MSWIN1252, WE8ISO8859P1, WE8ISO8859P15, EE8MSWIN1250 or US7ASCII");
    oracleName_ = name;
    // For UTF-8 the codec copies text both ways and never reads decode_ or encode_. encode_ is
    // cleared first so no map from an earlier Open survives.
    utf8_ = iconvName == "UTF-8";
    encode_.clear();
    if (utf8_) return;
    // Every byte of the code page once through iconv; the tables serve the
    // rest of the connection's life.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        std::string utf8;
        try {
            utf8 = ConvertText(std::string_view(&c, 1), iconvName, "UTF-8");
        } catch (const std::exception&) {
            utf8 = "\xEF\xBF\xBD";  // a byte without a character
        }
        decode_[static_cast<std::size_t>(b)] = utf8;
        std::size_t i = 0;
        // Bytes below 0x80 are copied as ASCII in both directions and need no map entry. A byte
        // that decodes to U+FFFD, whether a real replacement or an unconvertible byte, gets no
        // entry, so ToClient refuses that character rather than producing it. When two bytes
        // decode to the same code point, emplace keeps the lower byte.
        if (b >= 0x80 && !utf8.empty()) {
            const char32_t cp = NextCodePoint(utf8, i);
            if (cp != 0xFFFD) encode_.emplace(cp, c);
        }
    }
}

bool ClientCodec::ToClient(std::string_view utf8, std::string& out) const {
    if (utf8_) {
        out.append(utf8);
        return true;
    }
    for (std::size_t i = 0; i < utf8.size();) {
        // ASCII passes through unchanged; only bytes from 0x80 up are decoded and looked up.
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            out += utf8[i++];
            continue;
        }
        const char32_t cp = NextCodePoint(utf8, i);
        const auto it = encode_.find(cp);
        // Text appended before the unconvertible character stays in out.
        if (it == encode_.end()) return false;
        out += it->second;
    }
    return true;
}

void ClientCodec::FromClient(std::string_view client, std::string& out) const {
    if (utf8_) {
        out.append(client);
        return;
    }
    for (const char c : client) {
        // A high byte expands to its UTF-8 sequence from decode_, or to U+FFFD for a byte iconv
        // could not convert.
        if (static_cast<unsigned char>(c) < 0x80)
            out += c;
        else
            out += decode_[static_cast<unsigned char>(c)];
    }
}

std::string ClientCodec::ToClient(std::string_view utf8, std::string_view what) const {
    std::string out;
    if (!ToClient(utf8, out))
        throw DbError(std::string(what) + " holds characters that the connection's character set " + oracleName_ +
                      " cannot represent");
    return out;
}

std::string ClientCodec::FromClient(std::string_view client) const {
    std::string out;
    FromClient(client, out);
    return out;
}

DescribedColumn DescribeColumn(std::string name, ub2 dataType, ub2 dataSize, ub2 charSize, sb2 precision,
                               sb1 scale, bool nullable, ub1 charsetForm, const ClientCodec& codec) {
    DescribedColumn d;
    ColumnDesc& c = d.Desc;
    c.Name = std::move(name);
    c.Nullable = nullable;
    const bool nchar = charsetForm == SQLCS_NCHAR;
    auto text = [&](const char* native, TFieldType type) {
        c.SourceType = nchar ? DataType::dtWideString : DataType::dtAnsiString;
        c.Type = nchar ? ftWideString : type;
        // charSize is the length in characters when the server reports one; otherwise the byte
        // length is used.
        c.Size = charSize ? charSize : dataSize;
        c.NativeType = std::string(nchar ? "N" : "") + native + "(" + std::to_string(c.Size) + ")";
        d.Kind = nchar ? FetchKind::NText : FetchKind::Text;
        d.External = SQLT_CHR;
        // National text arrives as UTF-8 (the environment's national set).
        const unsigned perChar = nchar ? 4 : codec.MaxBytesPerChar();
        // The buffer must hold the larger of the byte size and the character count at the widest
        // encoding. If charSize is 100 and dataSize 400, a UTF-8 client gets 400 * 4 = 1600 bytes
        // and a single-byte client 400; a zero size still gets 1 byte.
        d.Width = static_cast<sb4>(std::max<std::size_t>(1, std::max<std::size_t>(dataSize, c.Size) * perChar));
    };
    switch (dataType) {
        case SQLT_CHR:
            text("VARCHAR2", ftString);
            break;
        case SQLT_AFC:
            text("CHAR", ftFixedChar);
            break;
        case SQLT_RDD:
        case 11:  // ROWID as the server describes it in some versions
            c.SourceType = DataType::dtAnsiString;
            c.Type = ftString;
            c.Size = 18;
            c.NativeType = "ROWID";
            d.Kind = FetchKind::Text;
            // ROWID is fetched as a terminated string in a fixed 32-byte buffer and reported with
            // size 18.
            d.External = SQLT_STR;
            d.Width = 32;
            break;
        case SQLT_NUM: {
            c.Precision = precision;
            c.Scale = scale;
            // Scale -127 marks a FLOAT when precision is set and an unconstrained NUMBER when it
            // is 0; the latter is reported as exact decimal with precision 38 and scale 0.
            if (scale == -127) {
                if (precision > 0) {
                    c.SourceType = DataType::dtDouble;
                    c.NativeType = "FLOAT(" + std::to_string(precision) + ")";
                } else {
                    c.SourceType = DataType::dtFmtBCD;
                    c.Precision = 38;
                    c.Scale = 0;
                    c.NativeType = "NUMBER";
                }
            } else {
                c.NativeType = "NUMBER(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
                // Integers of up to 18 digits fit the integer types. A negative scale, precision
                // 0, or more than 18 digits falls to exact decimal text: NUMBER(12,0) is reported
                // as dtInt64, NUMBER(10,2) as dtBCD and NUMBER(20,0) as dtFmtBCD.
                if (scale == 0 && precision > 0 && precision <= 4)
                    c.SourceType = DataType::dtInt16;
                else if (scale == 0 && precision > 0 && precision <= 9)
                    c.SourceType = DataType::dtInt32;
                else if (scale == 0 && precision > 0 && precision <= 18)
                    c.SourceType = DataType::dtInt64;
                else if (scale > 0 && precision > 0 && precision <= 18)
                    c.SourceType = DataType::dtBCD;
                else
                    c.SourceType = DataType::dtFmtBCD;
            }
            c.Type = FieldTypeOf(c.SourceType);
            // The fetch form follows the storage of the reported field type, not the Oracle type.
            // Integer storage fetches a native 64-bit integer, double storage a binary double, and
            // anything else the server's number text, which ReadRow canonicalizes.
            switch (StorageOf(c.Type)) {
                case Storage::Int64:
                    d.Kind = FetchKind::Int;
                    d.External = SQLT_INT;
                    d.Width = 8;
                    break;
                case Storage::Double:
                    d.Kind = FetchKind::Double;
                    d.External = SQLT_BDOUBLE;
                    d.Width = 8;
                    break;
                default:
                    d.Kind = FetchKind::NumberText;
                    d.External = SQLT_STR;
                    d.Width = 64;  // 40 digits, sign, point, exponent and the terminator
                    break;
            }
            break;
        }
        case SQLT_IBFLOAT:
        case SQLT_IBDOUBLE:
        case SQLT_BFLOAT:
        case SQLT_BDOUBLE:
            c.SourceType = DataType::dtDouble;
            c.Type = ftFloat;
            c.NativeType = dataType == SQLT_IBFLOAT || dataType == SQLT_BFLOAT ? "BINARY_FLOAT" : "BINARY_DOUBLE";
            d.Kind = FetchKind::Double;
            d.External = SQLT_BDOUBLE;
            d.Width = 8;
            break;
        case SQLT_DAT:
            c.SourceType = DataType::dtDateTime;
            c.Type = ftDateTime;
            c.NativeType = "DATE";
            d.Kind = FetchKind::Date;
            d.External = SQLT_DAT;
            d.Width = 7;
            break;
        case SQLT_TIMESTAMP:
        case SQLT_TIMESTAMP_TZ:
        case SQLT_TIMESTAMP_LTZ:
            c.SourceType = DataType::dtTimeStamp;
            c.Type = ftTimeStamp;
            c.Scale = scale;
            c.NativeType = dataType == SQLT_TIMESTAMP ? "TIMESTAMP"
                           : dataType == SQLT_TIMESTAMP_TZ ? "TIMESTAMP WITH TIME ZONE"
                                                           : "TIMESTAMP WITH LOCAL TIME ZONE";
            d.Kind = FetchKind::Timestamp;
            d.External = SQLT_TIMESTAMP;
            // Timestamp and LOB columns are defined as arrays of descriptor pointers, so a row
            // slot is one pointer wide.
            d.Width = static_cast<sb4>(sizeof(OCIDateTime*));
            break;
        case SQLT_BIN:
            c.SourceType = DataType::dtByteString;
            c.Type = ftVarBytes;
            c.Size = dataSize;
            c.NativeType = "RAW(" + std::to_string(dataSize) + ")";
            d.Kind = FetchKind::Raw;
            d.External = SQLT_BIN;
            d.Width = std::max<sb4>(1, dataSize);
            break;
        case SQLT_BLOB:
            c.SourceType = DataType::dtBlob;
            c.Type = ftOraBlob;
            c.NativeType = "BLOB";
            d.Kind = FetchKind::Blob;
            d.External = SQLT_BLOB;
            d.Width = static_cast<sb4>(sizeof(OCILobLocator*));
            break;
        case SQLT_CLOB:
            c.SourceType = nchar ? DataType::dtWideMemo : DataType::dtMemo;
            c.Type = ftOraClob;
            c.NativeType = nchar ? "NCLOB" : "CLOB";
            d.Kind = nchar ? FetchKind::NClob : FetchKind::Clob;
            d.External = SQLT_CLOB;
            d.Width = static_cast<sb4>(sizeof(OCILobLocator*));
            break;
        default: {
            // LONG and LONG RAW are named in the message; any other unhandled code is reported by
            // its number.
            const char* what = dataType == SQLT_LNG ? "LONG" : dataType == SQLT_LBI ? "LONG RAW" : nullptr;
            throw DbError("Column \"" + c.Name + "\" is of the Oracle type " +
                          (what ? std::string(what) : "with code " + std::to_string(dataType)) +
                          ", which this program cannot read; convert it in the query (TO_LOB, TO_CHAR) or "
                          "leave it out");
        }
    }
    return d;
}

void TicksToOraDate(std::int64_t ticks, unsigned char out[7]) {
    const CivilDateTime t = FromTicks(ticks);
    // The first two bytes store the century and the year-in-century, each plus 100, so only years
    // 1..9999 fit.
    if (t.Year < 1 || t.Year > 9999)
        throw DbError("The date " + FormatTicks(ticks) + " lies outside the years 1 to 9999 of an Oracle DATE");
    // Year 1905 gives 119 and 105; the time 23:59:59 gives 24, 60, 60.
    out[0] = static_cast<unsigned char>(t.Year / 100 + 100);
    out[1] = static_cast<unsigned char>(t.Year % 100 + 100);
    out[2] = static_cast<unsigned char>(t.Month);
    out[3] = static_cast<unsigned char>(t.Day);
    out[4] = static_cast<unsigned char>(t.Hour + 1);
    out[5] = static_cast<unsigned char>(t.Minute + 1);
    out[6] = static_cast<unsigned char>(t.Second + 1);
}

std::int64_t OraDateToTicks(const unsigned char in[7]) {
    CivilDateTime t;
    // This is the inverse of TicksToOraDate: bytes 119, 105 give year 1905, and hour byte 24 gives
    // hour 23. The bytes are not checked; ToTicks gets whatever they decode to.
    t.Year = (in[0] - 100) * 100 + (in[1] - 100);
    t.Month = in[2];
    t.Day = in[3];
    t.Hour = in[4] - 1;
    t.Minute = in[5] - 1;
    t.Second = in[6] - 1;
    return ToTicks(t);
}

std::string CanonicalNumber(std::string_view text) {
    // A leading '+' is dropped and a '-' is kept.
    text = Trim(text);
    std::string out;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const std::size_t e = text.find_first_of("Ee");
    if (e == std::string_view::npos) {
        if (negative) out += '-';
        // The plain form keeps the digits as written, only adding the missing 0 before a leading
        // point: ".5" becomes "0.5", "-.25" becomes "-0.25" and "+7" becomes "7".
        if (text.empty() || text[0] == '.') out += '0';
        out.append(text);
        return out;
    }
    // Scientific form: shift the point by the exponent.
    std::string digits;
    // pointAt counts the digits before the point; without a point, every digit is before it.
    int pointAt = -1;
    for (const char c : text.substr(0, e)) {
        if (c == '.')
            pointAt = static_cast<int>(digits.size());
        else
            digits += c;
    }
    if (pointAt < 0) pointAt = static_cast<int>(digits.size());
    int exponent = 0;
    // The exponent's '+' is skipped before parsing; a '-' stays for ParseInt.
    ParseInt(text.substr(e + 1)[0] == '+' ? text.substr(e + 2) : text.substr(e + 1), exponent);
    pointAt += exponent;
    if (pointAt <= 0) {
        // A point at or before the first digit gets enough leading zeros to leave one whole digit.
        // "1E-3" has digits "1" and pointAt 1 - 3 = -2, so three zeros make "0001" with the point
        // after the first digit, giving "0.001".
        digits.insert(0, static_cast<std::size_t>(-pointAt) + 1, '0');
        pointAt = 1;
    }
    // A point past the last digit pads with zeros: "1.5E+3" has digits "15" and pointAt 1 + 3 = 4,
    // giving "1500".
    if (pointAt > static_cast<int>(digits.size())) digits.append(static_cast<std::size_t>(pointAt) - digits.size(), '0');
    // Leading zeros of the whole part are trimmed down to one digit and trailing zeros of the
    // fraction are removed, so "2.50E+1" gives "25".
    std::string whole = digits.substr(0, static_cast<std::size_t>(pointAt));
    std::string frac = digits.substr(static_cast<std::size_t>(pointAt));
    while (whole.size() > 1 && whole[0] == '0') whole.erase(0, 1);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (negative) out += '-';
    out += whole;
    if (!frac.empty()) out += "." + frac;
    return out;
}

}  // namespace trovix::db::oracle
