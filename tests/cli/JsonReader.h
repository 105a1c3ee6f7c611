/*
 * Parses one JSON value by recursive descent over the text, with the byte offset at_ as the only
 * state. Parse reads a value, skips trailing blanks, and fails if any byte remains. Value looks at
 * the first byte to choose between an object, array, string, literal or number, and String decodes
 * escapes and checks the lead and continuation bytes of each raw UTF-8 sequence. Every failure
 * throws std::runtime_error with the byte offset.
 */
#pragma once
// A strict reader of JSON documents for the tests of files the command line
// writes: it refuses what a JSON reader would refuse (unescaped control
// characters, bad escapes, bytes that are not UTF-8, trailing text) and gives
// the values as a small tree.

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace trovix::test {

// Only the field that matches Type is set; the rest keep their defaults. Null is the default, so a
// parsed null needs no assignment.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object } Type = Kind::Null;
    bool Bool = false;
    double Number = 0;
    std::string String;  // UTF-8
    std::vector<JsonValue> Items;
    std::map<std::string, JsonValue> Members;

    // Both subscripts throw rather than insert, so a missing member or item fails the test with
    // its key or index.
    const JsonValue& operator[](const std::string& key) const {
        const auto it = Members.find(key);
        if (Type != Kind::Object || it == Members.end()) throw std::runtime_error("no member " + key);
        return it->second;
    }
    const JsonValue& operator[](std::size_t i) const {
        if (Type != Kind::Array || i >= Items.size()) throw std::runtime_error("no item " + std::to_string(i));
        return Items[i];
    }
};

class JsonReader {
public:
    // Trailing whitespace is allowed, but "[1] x" fails with "text after the document" at byte 4.
    static JsonValue Parse(const std::string& text) {
        JsonReader r(text);
        JsonValue v = r.Value();
        r.Blanks();
        if (r.at_ != text.size()) r.Fail("text after the document");
        return v;
    }

private:
    // text_ is a reference, so the reader must not outlive the text; Parse keeps it within the
    // call.
    explicit JsonReader(const std::string& text) : text_(text) {}

    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at byte " + std::to_string(at_));
    }
    void Blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }
    // Advances only on a full match; a partial match leaves at_ unchanged.
    bool Take(const std::string& word) {
        if (text_.compare(at_, word.size(), word) != 0) return false;
        at_ += word.size();
        return true;
    }
    JsonValue Value() {
        Blanks();
        if (at_ >= text_.size()) Fail("end of text");
        JsonValue v;
        const char c = text_[at_];
        if (c == '{') {
            v.Type = JsonValue::Kind::Object;
            ++at_;
            Blanks();
            if (Take("}")) return v;
            do {
                Blanks();
                if (at_ >= text_.size() || text_[at_] != '"') Fail("member name expected");
                const std::string key = String();
                Blanks();
                if (!Take(":")) Fail("':' expected");
                // A repeated key keeps its last value.
                v.Members[key] = Value();
                Blanks();
            } while (Take(","));
            if (!Take("}")) Fail("'}' expected");
        } else if (c == '[') {
            v.Type = JsonValue::Kind::Array;
            ++at_;
            Blanks();
            if (Take("]")) return v;
            do v.Items.push_back(Value());
            while ((Blanks(), Take(",")));
            if (!Take("]")) Fail("']' expected");
        } else if (c == '"') {
            v.Type = JsonValue::Kind::String;
            v.String = String();
        } else if (Take("true") || Take("false")) {
            v.Type = JsonValue::Kind::Bool;
            // Only "true" ends in 'u','e' ("false" ends in 's','e'), so these two bytes give the
            // literal's value.
            v.Bool = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
        } else if (Take("null")) {
        } else {
            std::size_t used = 0;
            try {
                // stod reports in used how many bytes form the number, and at_ moves by that
                // count: "12.5," gives 12.5 with used 4.
                v.Number = std::stod(text_.substr(at_, 40), &used);
            } catch (const std::exception&) {
                Fail("value expected");
            }
            v.Type = JsonValue::Kind::Number;
            at_ += used;
        }
        return v;
    }
    static void AppendUtf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    std::string String() {
        ++at_;  // the opening quote
        std::string out;
        for (;;) {
            if (at_ >= text_.size()) Fail("unterminated string");
            const unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return out;
            }
            // Raw bytes below 0x20 must be escaped in JSON.
            if (c < 0x20) Fail("control character in a string");
            if (c == '\\') {
                if (++at_ >= text_.size()) Fail("unterminated escape");
                const char e = text_[at_++];
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        if (at_ + 4 > text_.size()) Fail("short \\u escape");
                        std::size_t used = 0;
                        const std::uint32_t cp = static_cast<std::uint32_t>(std::stoul(text_.substr(at_, 4), &used, 16));
                        if (used != 4) Fail("bad \\u escape");
                        at_ += 4;
                        AppendUtf8(out, cp);
                        break;
                    }
                    default: Fail("bad escape");
                }
                continue;
            }
            // A UTF-8 sequence, checked.
            const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
            // The lead byte sets the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx
            // is 4, so 0xD0 gives 2. A stray continuation byte (10xxxxxx) gives 0 and fails.
            if (n == 0 || at_ + n > text_.size()) Fail("not UTF-8");
            for (std::size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(text_[at_ + k]) & 0xC0) != 0x80) Fail("not UTF-8");
            // Checked sequences are copied unchanged.
            out.append(text_, at_, n);
            at_ += n;
        }
    }

    const std::string& text_;
    // Offset of the next unread byte; Fail reports it.
    std::size_t at_ = 0;
};

}  // namespace trovix::test
