#include "transfer/ColumnFit.h"

#include <cmath>
#include <cstdlib>

#include "db/FieldType.h"
#include "platform/Text.h"
#include "schema/Lists.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"

namespace trovix {

namespace {

// What a numeric column can hold after the point.
struct NumericShape {
    enum class Kind { None, Integer, Decimal, Binary };
    Kind Of = Kind::None;
    int Scale = 0;   // Decimal: digits after the point
    int Digits = 0;  // Decimal: digits in all (0: not known); Binary: significant decimal digits
};

bool StartsWith(const std::string& text, std::string_view head) { return text.rfind(head, 0) == 0; }

// The decimal digits a binary float keeps: 7 for single precision (Firebird
// FLOAT, MS SQL Server real, Oracle BINARY_FLOAT), 15 for double; an Oracle
// FLOAT(p) keeps p bits.
int BinaryDigits(const TField& f) {
    const std::string native = UpperAscii(f.NativeType);
    if (native == "REAL" || native == "BINARY_FLOAT" || (native == "FLOAT" && f.Precision > 0 && f.Precision <= 7))
        return 7;
    if (StartsWith(native, "FLOAT(")) {
        const int bits = std::atoi(native.c_str() + 6);
        if (bits > 0) return static_cast<int>(std::ceil(bits * 0.30103));
    }
    return 15;
}

NumericShape ShapeOf(const TField& f) {
    NumericShape s;
    switch (f.DataType) {
        case ftSmallint:
        case ftInteger:
        case ftLargeint:
        case ftWord:
        case ftAutoInc: s.Of = NumericShape::Kind::Integer; break;
        case ftBCD:
        case ftFMTBcd:
            s.Of = NumericShape::Kind::Decimal;
            s.Scale = f.Scale;
            s.Digits = f.Precision;
            break;
        case ftCurrency:
            s.Of = NumericShape::Kind::Decimal;
            s.Scale = 4;
            s.Digits = f.Precision;
            break;
        case ftFloat:
            // Oracle's NUMBER(p,s) reads as a double, and the server keeps s
            // digits after the point.
            if (StartsWith(UpperAscii(f.NativeType), "NUMBER(") && f.Precision > 0) {
                s.Of = NumericShape::Kind::Decimal;
                s.Scale = f.Scale;
                s.Digits = f.Precision;
            } else {
                s.Of = NumericShape::Kind::Binary;
                s.Digits = BinaryDigits(f);
            }
            break;
        default: break;
    }
    return s;
}

// The step of the time a time stamp keeps.
struct TimeStep {
    double Seconds = 0;  // the step; 0: not known
    std::string Text;    // for the line
};

TimeStep DecimalStep(int digits) {
    if (digits <= 0) return {1.0, strings::kTimeWholeSeconds};
    // "0,0001 секунды"
    return {std::pow(10.0, -digits),
            FormatText(strings::kTimeFraction, {"0," + std::string(static_cast<std::size_t>(digits - 1), '0') + "1"})};
}

TimeStep TimeStepOf(const TField& f, DbKind kind) {
    if (f.DataType != ftDateTime && f.DataType != ftTimeStamp && f.DataType != ftTime) return {};
    const std::string native = UpperAscii(f.NativeType);
    switch (kind) {
        case kDbKindMsSql:
            if (native == "DATETIME") return {1.0 / 300, strings::kTimeThreeHundredths};
            if (native == "SMALLDATETIME") return {60.0, strings::kTimeWholeMinutes};
            if (StartsWith(native, "DATETIME2") || StartsWith(native, "TIME") || StartsWith(native, "DATETIMEOFFSET"))
                return DecimalStep(f.Scale);
            return {};
        case kDbKindOracle:
            if (native == "DATE") return {1.0, strings::kTimeWholeSeconds};
            if (StartsWith(native, "TIMESTAMP")) return DecimalStep(f.Scale);
            return {};
        case kDbKindFirebird:
        case kDbKindUnknown:
            // Firebird keeps ten-thousandths of a second.
            return DecimalStep(4);
        default: return {};
    }
}

std::string DigitsAfterPoint(int scale) {
    return scale <= 0 ? std::string(strings::kRoundsToWhole) : FormatText(strings::kRoundsToScale, {Num(scale)});
}

}  // namespace

std::string ColumnTypeText(const TField& field) {
    return field.NativeType.empty() ? std::string(FieldTypeName(field.DataType)) : field.NativeType;
}

bool FractionsIntoInteger(const TField& source, const TField& target) {
    const NumericShape s = ShapeOf(source), t = ShapeOf(target);
    if (t.Of != NumericShape::Kind::Integer) return false;
    return s.Of == NumericShape::Kind::Binary || (s.Of == NumericShape::Kind::Decimal && s.Scale > 0);
}

TColumnFit ColumnFit(const TField& source, const TField& target, DbKind sourceKind, DbKind targetKind) {
    using K = NumericShape::Kind;
    const NumericShape s = ShapeOf(source), t = ShapeOf(target);
    TColumnFit fit;
    const auto rounds = [&fit](std::string what) {
        fit.Fit = TColumnFit::Kind::Rounds;
        fit.What = std::move(what);
        return fit;
    };
    if (FractionsIntoInteger(source, target)) return rounds(strings::kRoundsToWhole);
    if (s.Of == K::Decimal && t.Of == K::Decimal && t.Scale < s.Scale) return rounds(DigitsAfterPoint(t.Scale));
    if (s.Of == K::Binary && t.Of == K::Binary && t.Digits < s.Digits)
        return rounds(FormatText(strings::kRoundsToDigits, {Num(t.Digits)}));
    if (s.Of == K::Binary && t.Of == K::Decimal) return rounds(DigitsAfterPoint(t.Scale));
    if (s.Of == K::Decimal && t.Of == K::Binary && (s.Digits == 0 || s.Digits > t.Digits))
        return rounds(FormatText(strings::kRoundsToDigits, {Num(t.Digits)}));

    const TimeStep from = TimeStepOf(source, sourceKind), to = TimeStepOf(target, targetKind);
    // A coarser step by more than the rounding of the steps' own texts.
    if (from.Seconds > 0 && to.Seconds > 0 && to.Seconds > from.Seconds * 1.0001) {
        fit.Fit = TColumnFit::Kind::TimeCoarser;
        fit.What = FormatText(strings::kTimeKeptTo, {to.Text});
    }
    return fit;
}

}  // namespace trovix
