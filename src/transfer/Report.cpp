/*
 * Builds the operator's texts. FormatText fills Strings.h templates by a single left-to-right
 * scan. InfoLine stamps a line with the local time from LineTimeStamp. GetTableInfo reads one
 * table of the already loaded target list and maps each field's type code through DataTypeName.
 */
#include "transfer/Report.h"

#include <ctime>

#include "platform/Text.h"
#include "schema/Lists.h"
#include "transfer/Strings.h"
#include "transfer/dialect/SqlDialect.h"

namespace trovix {

std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(format.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A '%' that is the format's last character has no directive after it and is copied as it
        // stands.
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        const char d = format[i + 1];
        if (d == '%') {
            out += '%';
            ++i;
        } else if ((d == 's' || d == 'd') && next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string LineTimeStamp(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[40];
    // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900.
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

std::string InfoLine(std::string_view text, std::chrono::system_clock::time_point at) {
    if (Trim(text).empty()) return {};
    std::string line = "[" + LineTimeStamp(at) + "]:   ";
    line += text;
    return line;
}

std::string ErrorLineText(std::string_view operation, const std::exception* error) {
    std::string s = strings::kErrorPrefix;
    s += ' ';
    s += operation;
    if (error) {
        s += ":  ";
        s += error->what();
    }
    return s;
}

std::string DataTypeName(int fieldType) {
    switch (fieldType) {
        case ftString: return "VARCHAR";
        case ftSmallint: return "SMALLINT";
        case ftInteger:
        // Both integer codes report as INTEGER, so the report does not tell 64-bit columns from
        // 32-bit ones.
        case ftLargeint: return "INTEGER";
        case ftBoolean: return "BOOLEAN";
        case ftFloat: return "FLOAT";
        case ftDate:
        case ftDateTime:
        case ftTimeStamp: return "DATETIME";
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftOraBlob: return "BLOB";
        // Any code not listed above shows as UNKNOWN.
        default: return "UNKNOWN";
    }
}

std::vector<std::string> GetTableInfo(const TTblList& targetTables, DbKind targetKind,
                                      std::string_view name) {
    using namespace strings;
    std::vector<std::string> lines;
    const TTbl* table = targetTables.Find(name);
    if (!table) {
        // The not-found line carries the name as it was passed in.
        lines.push_back(std::string(kReportTableStart) + std::string(name) + kReportNotFoundEnd);
        return lines;
    }
    lines.push_back(kReportTableStart + table->Name + kReportTableEnd);
    lines.emplace_back(kReportRule);
    // Each section appears only when the table has members of that kind, so a table without any
    // gives just the title and rule lines.
    if (table->Fields.Count() > 0) {
        lines.emplace_back(kReportFields);
        for (const TField& f : table->Fields) lines.push_back(" " + f.Name + ": " + DataTypeName(f.DataType));
    }
    if (table->Triggers.Count() > 0) {
        lines.emplace_back(kReportTriggers);
        for (const TTrigger& t : table->Triggers) lines.push_back(" " + t.Name);
        // The generator heading sits inside the triggers section: a table without triggers gets no
        // generator lines, and the heading appears even when no trigger has a generator.
        lines.emplace_back(MakeDialect(targetKind, 3)->GeneratorsHeading());
        for (const TTrigger& t : table->Triggers)
            if (t.Generator) lines.push_back(" " + t.Generator->Name);
    }
    if (table->Indexes.Count() > 0) {
        lines.emplace_back(kReportIndexes);
        for (const TIndex& i : table->Indexes) lines.push_back(" " + i.Name);
    }
    return lines;
}

}  // namespace trovix
