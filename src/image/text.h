// The few pieces of text the library's messages and names are made of, written without the C
// library's formatting, which a build without one (WebAssembly) lacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lightblend::image {

// "W×H", as every message gives a size.
std::string size_text(std::uint64_t width, std::uint64_t height);

// A gAMA value (the gamma times 100000) as the tool's note gives it: six decimals cut to seven
// characters, "0.55555" for 55555.
std::string gamma_text(std::uint32_t value);

// Bytes as mebibytes, rounded up: what a job needs.
std::uint64_t mebibytes_up(std::uint64_t bytes);

// Plain decimal from 0 to 255: "7", never "07", "+7", " 7" or "7.0".
std::optional<std::uint8_t> parse_number(std::string_view text);

// Code page 932 as UTF-8 where it is ASCII, half-width katakana or the kana of JIS X 0208 (with
// the prolonged sound mark, the middle dot and the ideographic space); nullopt for anything else.
std::optional<std::string> kana_to_utf8(std::string_view shift_jis);

}  // namespace lightblend::image
