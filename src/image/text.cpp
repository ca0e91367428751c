#include "text.h"

#include <algorithm>

namespace lightblend::image {
namespace {

std::string decimal(std::uint64_t value) {
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + value % 10));
    value /= 10;
  } while (value > 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

void append_utf8(std::string& text, std::uint32_t code_point) {
  if (code_point < 0x80) {
    text.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    text.push_back(static_cast<char>(0xC0 | code_point >> 6));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xE0 | code_point >> 12));
    text.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// The character at row and cell of JIS X 0208, for the kana rows and the marks that go with
// them; 0 for the rest.
std::uint32_t jis_kana(int row, int cell) {
  if (row == 4 && cell >= 1 && cell <= 83) {
    return 0x3041 + static_cast<std::uint32_t>(cell - 1);  // hiragana
  }
  if (row == 5 && cell >= 1 && cell <= 86) {
    return 0x30A1 + static_cast<std::uint32_t>(cell - 1);  // katakana
  }
  if (row != 1) {
    return 0;
  }
  switch (cell) {
    case 1:
      return 0x3000;  // ideographic space
    case 6:
      return 0x30FB;  // middle dot
    case 11:
      return 0x309B;  // voiced sound mark
    case 12:
      return 0x309C;  // semi-voiced sound mark
    case 19:
      return 0x30FD;  // katakana iteration marks
    case 20:
      return 0x30FE;
    case 21:
      return 0x309D;  // hiragana iteration marks
    case 22:
      return 0x309E;
    case 28:
      return 0x30FC;  // prolonged sound mark
    default:
      return 0;
  }
}

}  // namespace

std::string size_text(std::uint64_t width, std::uint64_t height) {
  return decimal(width) + "×" + decimal(height);
}

std::string gamma_text(std::uint32_t value) {
  // value / 100000 has five decimals; printed with six the last is 0.
  std::string fraction = decimal(value % 100000);
  fraction.insert(0, 5 - fraction.size(), '0');
  return (decimal(value / 100000) + "." + fraction + "0").substr(0, 7);
}

std::uint64_t mebibytes_up(std::uint64_t bytes) {
  return bytes / (1u << 20) + (bytes % (1u << 20) != 0 ? 1 : 0);
}

std::optional<std::uint8_t> parse_number(std::string_view text) {
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0') ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int value = 0;
  for (const char c : text) {
    value = value * 10 + (c - '0');
  }
  if (value > 255) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::optional<std::string> kana_to_utf8(std::string_view shift_jis) {
  std::string text;
  for (std::size_t i = 0; i < shift_jis.size(); ++i) {
    const auto lead = static_cast<unsigned char>(shift_jis[i]);
    if (lead < 0x80) {
      text.push_back(static_cast<char>(lead));
      continue;
    }
    if (lead >= 0xA1 && lead <= 0xDF) {
      append_utf8(text, 0xFF61 + (lead - 0xA1u));  // half-width katakana
      continue;
    }
    const bool lead_byte = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF);
    if (!lead_byte || i + 1 == shift_jis.size()) {
      return std::nullopt;
    }
    const auto trail = static_cast<unsigned char>(shift_jis[++i]);
    if (trail < 0x40 || trail == 0x7F || trail > 0xFC) {
      return std::nullopt;
    }
    // Two rows of JIS X 0208 share a lead byte: the trail bytes from 0x9F on are the second.
    int row = (lead <= 0x9F ? lead - 0x81 : lead - 0xC1) * 2 + 1;
    int cell = 0;
    if (trail >= 0x9F) {
      row += 1;
      cell = trail - 0x9E;
    } else {
      cell = trail - (trail >= 0x80 ? 0x40 : 0x3F);
    }
    const std::uint32_t code_point = jis_kana(row, cell);
    if (code_point == 0) {
      return std::nullopt;
    }
    append_utf8(text, code_point);
  }
  return text;
}

}  // namespace lightblend::image
