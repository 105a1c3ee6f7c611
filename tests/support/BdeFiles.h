#pragma once
// BDE configuration files for tests, built record by record in the layout
// the import reads: 16-bit little-endian tags, zero-terminated strings,
// records starting 12 bytes after the "DATABASES" marker.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace trovix::test {

class BdeFileBuilder {
public:
    using Params = std::vector<std::pair<std::string, std::string>>;

    // Bytes before the section: another section's name and a few records, as
    // the drivers' part of a real file has.
    BdeFileBuilder() {
        bytes_ += std::string("DRIVERS\0\1\0", 10);
        Node("INTRBASE").Param("TYPE", "SERVER").End();
    }

    BdeFileBuilder& Section() {
        bytes_ += std::string("DATABASES\0\x01\x00", 12);
        return *this;
    }
    BdeFileBuilder& Word(std::uint16_t w) {
        bytes_ += static_cast<char>(w & 0xFF);
        bytes_ += static_cast<char>(w >> 8);
        return *this;
    }
    BdeFileBuilder& Str(const std::string& s) {
        bytes_ += s;
        bytes_ += '\0';
        return *this;
    }
    BdeFileBuilder& Node(const std::string& name) { return Word(3).Word(0).Str(name); }
    BdeFileBuilder& Param(const std::string& name, const std::string& value) {
        return Word(3).Word(1).Str(name).Word(4).Str(value);
    }
    BdeFileBuilder& End() { return Word(2); }
    BdeFileBuilder& Raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }
    // An alias as BDE writes one: "DB INFO" with its TYPE, then "DB OPEN"
    // with the connection parameters.
    BdeFileBuilder& Alias(const std::string& name, const std::string& type, const Params& open) {
        Node(name).Node("DB INFO").Param("TYPE", type).End().Node("DB OPEN");
        for (const auto& [n, v] : open) Param(n, v);
        return End().End();
    }

    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Five aliases: one of each kept type, a Paradox one and one whose type is
// written in lower case; the section's end and a record after it follow.
inline std::string SampleBdeFile() {
    return BdeFileBuilder()
        .Section()
        .Alias("FB1", "INTRBASE",
               {{"SERVER NAME", "srv1:D:\\db\\base.gdb"}, {"USER NAME", "SYSDBA"}, {"LANGDRIVER", "ancyrr"}})
        .Alias("PARADOX1", "STANDARD", {{"PATH", "C:\\data"}})
        .Alias("ORA1", "ORACLE", {{"SERVER NAME", "orcl"}, {"USER NAME", "scott"}})
        .Alias("LOWER1", "intrbase", {{"SERVER NAME", "x.gdb"}})
        .Alias("MS1", "MSSQL", {{"SERVER NAME", "mshost"}, {"DATABASE NAME", "acs"}, {"USER NAME", "sa"}})
        .End()
        .Word(7)
        .Bytes();
}

}  // namespace trovix::test
