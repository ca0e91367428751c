// JSON as the corpus's expectation file has it: objects, arrays, strings, integers, true, false
// and null, read whole, and strings written back with the escapes JSON needs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lightblend::test {

// Parses a JSON text by recursive descent into a tree of values and, through a separate function,
// quotes strings for writing. Parsing threads one position by reference through the private
// readers, each leaving it just past what it consumed, and failures surface as exceptions, not as
// a null value. A value holds a kind tag beside storage for each sort of content; only the storage
// matching the tag is filled, the rest keeps its defaults. Once parsed, the tree can be read only
// through const accessors.
class Json {
 public:
  enum class Kind { null, boolean, number, string, array, object };

  static Json parse(std::string_view text) {
    std::size_t at = 0;
    Json value = read(text, at);
    skip_space(text, at);
    // Only white space may follow the value: for "1 2" the position stops at 2 of 3 and this
    // throws.
    if (at != text.size()) {
      throw std::runtime_error("JSON: text after the value at " + std::to_string(at));
    }
    return value;
  }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::null; }
  bool has(const std::string& key) const { return kind_ == Kind::object && object_.count(key) > 0; }
  // Asking a value that is not an object throws the same error as a missing key, so callers with
  // optional members test has() first.
  const Json& operator[](const std::string& key) const {
    const auto found = object_.find(key);
    if (kind_ != Kind::object || found == object_.end()) {
      throw std::runtime_error("JSON: no member " + key);
    }
    return found->second;
  }
  const Json& operator[](std::size_t index) const { return array_.at(index); }
  // This and the accessors below do not check the kind: a mismatch gives an empty container, an
  // empty string, 0 or false. The size counts array elements, so it is 0 for an object.
  const std::vector<Json>& items() const { return array_; }
  std::size_t size() const { return array_.size(); }
  const std::string& text() const { return string_; }
  std::int64_t number() const { return number_; }
  bool boolean() const { return boolean_; }

 private:
  static void skip_space(std::string_view text, std::size_t& at) {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) {
      ++at;
    }
  }
  // The position moves only on a match, so the error names where the word should have begun.
  static void expect(std::string_view text, std::size_t& at, std::string_view word) {
    if (text.substr(at, word.size()) != word) {
      throw std::runtime_error("JSON: expected " + std::string(word) + " at " + std::to_string(at));
    }
    at += word.size();
  }
  // The lead byte carries the top bits and each following byte six more: 0xE9 takes the second
  // branch and becomes 0xC3 0xA9.
  static void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  static std::uint32_t hex4(std::string_view text, std::size_t& at) {
    const std::string digits(text.substr(at, 4));
    at += 4;
    return static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
  }
  static std::string read_string(std::string_view text, std::size_t& at) {
    expect(text, at, "\"");
    std::string out;
    while (at < text.size() && text[at] != '"') {
      const char c = text[at++];
      if (c != '\\') {
        out += c;
        continue;
      }
      // at() throws if the text ends right after the backslash.
      const char escaped = text.at(at++);
      switch (escaped) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t code = hex4(text, at);
          // A code in this range is the first half of a pair, and the second half must follow as
          // its own escape: D83D then DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
          if (code >= 0xD800 && code < 0xDC00) {
            expect(text, at, "\\u");
            code = 0x10000 + ((code - 0xD800) << 10) + (hex4(text, at) - 0xDC00);
          }
          append_utf8(out, code);
          break;
        }
        // The quote, the backslash and the slash stand for themselves.
        default:
          out += escaped;
      }
    }
    // The loop also stops at the end of the text, so an unclosed string fails here.
    expect(text, at, "\"");
    return out;
  }
  static Json read(std::string_view text, std::size_t& at) {
    skip_space(text, at);
    Json value;
    if (at >= text.size()) {
      throw std::runtime_error("JSON: the text ends early");
    }
    const char c = text[at];
    if (c == '{') {
      value.kind_ = Kind::object;
      ++at;
      skip_space(text, at);
      // An empty object skips the loop; at() throws if the text ends before the brace.
      while (text.at(at) != '}') {
        skip_space(text, at);
        std::string key = read_string(text, at);
        skip_space(text, at);
        expect(text, at, ":");
        // emplace keeps the first value when a key is repeated.
        value.object_.emplace(std::move(key), read(text, at));
        skip_space(text, at);
        if (text.at(at) == ',') {
          ++at;
        }
        skip_space(text, at);
      }
      ++at;
    } else if (c == '[') {
      value.kind_ = Kind::array;
      ++at;
      skip_space(text, at);
      while (text.at(at) != ']') {
        value.array_.push_back(read(text, at));
        skip_space(text, at);
        if (text.at(at) == ',') {
          ++at;
        }
        skip_space(text, at);
      }
      ++at;
    } else if (c == '"') {
      value.kind_ = Kind::string;
      value.string_ = read_string(text, at);
    } else if (c == 't' || c == 'f') {
      value.kind_ = Kind::boolean;
      value.boolean_ = c == 't';
      // The first letter chose the kind; the whole word is checked here.
      expect(text, at, c == 't' ? "true" : "false");
    } else if (c == 'n') {
      // The kind is already null by default.
      expect(text, at, "null");
    } else {
      value.kind_ = Kind::number;
      std::size_t used = 0;
      // stoll needs a string of its own, and 24 characters hold any 64-bit integer with its sign.
      // It reports how many it used, 3 for "-12,", and throws if there is no number or it does not
      // fit.
      value.number_ = std::stoll(std::string(text.substr(at, 24)), &used);
      at += used;
    }
    return value;
  }

  Kind kind_ = Kind::null;
  bool boolean_ = false;
  std::int64_t number_ = 0;
  std::string string_;
  std::vector<Json> array_;
  std::map<std::string, Json> object_;
};

// A string as JSON writes it: quoted, with quotes, backslashes and control characters escaped;
// other characters stay as their UTF-8.
inline std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace lightblend::test
