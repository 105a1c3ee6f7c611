#pragma once
// A private registry and program folder per test, and helpers to switch a
// log file on and read it back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/Text.h"
#include "support/TempDir.h"

namespace trovix::test {

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = dir_.Path() / "home";
        std::filesystem::create_directories(home_);
        setenv("TROVIX_REGISTRY", dir_.File("registry.reg").c_str(), 1);
        setenv("TROVIX_HOME", home_.c_str(), 1);
        unsetenv("TROVIX_CODEPAGE");
    }
    void TearDown() override {
        unsetenv("TROVIX_REGISTRY");
        unsetenv("TROVIX_HOME");
        unsetenv("TROVIX_CODEPAGE");
    }

    static std::string FileKey(const std::string& file) { return "Software\\KVR\\Logging\\" + file; }

    // Sets an integer value of the per-file key of `file`.
    static void SetFileValue(const std::string& file, const char* name, std::uint32_t value) {
        auto key = RegKey::Open(RegRoot::CurrentUser, FileKey(file), true);
        ASSERT_TRUE(key);
        key->WriteDWord(name, value);
    }
    // The usual way a log is switched on: a level in its key and an
    // existing (empty) file in the program folder.
    void SwitchOn(const std::string& file, std::uint32_t level = 10) {
        SetFileValue(file, "MaxLevel", level);
        Touch(file);
    }
    void Touch(const std::string& file) const { WriteFile(home_ / file, ""); }
    bool Exists(const std::string& file) const { return std::filesystem::exists(home_ / file); }
    std::string Path(const std::string& file) const { return (home_ / file).string(); }
    std::string Raw(const std::string& file) const { return ReadFile(home_ / file); }
    // The records of a file; every one must end with CR LF.
    std::vector<std::string> Lines(const std::string& file) const {
        const std::string raw = Raw(file);
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < raw.size()) {
            const std::size_t end = raw.find("\r\n", start);
            if (end == std::string::npos) {
                ADD_FAILURE() << file << ": last record does not end with CR LF";
                lines.push_back(raw.substr(start));
                break;
            }
            lines.push_back(raw.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }
    // date time, level, thread (hex, right-aligned in five places), text
    static const std::regex& RecordPattern() {
        static const std::regex re(
            R"(^(\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}\.\d{3}) (\d+) ( *[0-9a-f]+)  (.*)$)");
        return re;
    }
    // The columns before a record's text. Matched alone: the standard
    // library's matcher recurses once per character of ".*", which runs out
    // of stack on a long record.
    static const std::regex& RecordHead() {
        static const std::regex re(R"(\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \d+  *[0-9a-f]+  )");
        return re;
    }
    // The text part of each record (after the level and thread columns).
    std::vector<std::string> Texts(const std::string& file) const {
        std::vector<std::string> texts;
        for (const std::string& l : Lines(file)) {
            std::smatch m;
            if (std::regex_search(l, m, RecordHead(), std::regex_constants::match_continuous))
                texts.push_back(m.suffix());
            else
                ADD_FAILURE() << "not a record: " << l;
        }
        return texts;
    }

    TempDir dir_;
    std::filesystem::path home_;
};

}  // namespace trovix::test
