// Upper-case hexadecimal numbers as the logs print them.
#pragma once

#include <cstdint>
#include <string>

namespace station {

// At least `digits` digits, with leading zeros.
inline void AppendHex(std::string& text, uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buffer[8];
  int n = 0;
  do {
    buffer[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  for (int i = n; i < digits; ++i) text += '0';
  while (n > 0) text += buffer[--n];
}

inline std::string Hex(uint32_t value, int digits = 1) {
  std::string text;
  AppendHex(text, value, digits);
  return text;
}
inline std::string Hex4(uint32_t value) { return Hex(value, 4); }
inline std::string Hex8(uint32_t value) { return Hex(value, 8); }

}  // namespace station
