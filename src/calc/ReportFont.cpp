#include "calc/ReportFont.h"

#include <array>

namespace {

constexpr int kEm = 768;  // 12 pixels in 1/64 pixel
constexpr int kDigit = 426;

// Advances of U+0020 to U+007E.
constexpr std::array<short, 95> kAscii = {
    172, 248, 364, 426, 426, 707, 522, 213, 259, 259, 358, 426, 213, 266, 213, 301,  // space to /
    426, 426, 426, 426, 426, 426, 426, 426, 426, 426, 213, 213, 426, 426, 426, 364,  // 0 to ?
    726, 466, 504, 489, 528, 452, 423, 529, 559, 225, 410, 496, 417, 623, 555, 569,  // @ to O
    486, 569, 487, 457, 460, 553, 441, 674, 440, 407, 463, 259, 301, 259, 426, 429,  // P to _
    465, 432, 474, 391, 476, 425, 249, 433, 466, 211, 211, 423, 218, 711, 468, 465,  // ` to o
    476, 476, 297, 359, 289, 466, 400, 615, 382, 400, 364, 259, 207, 259, 426,       // p to ~
};

struct Kerning {
  char16_t first;
  char16_t second;
  short adjust;
};
// Among the characters the padded pieces hold: their fixed words, the
// letters P and k, "=", and a number's digits, point, signs and E.
constexpr Kerning kKerning[] = {{u'P', u'-', -28}, {u'P', u'.', -96}, {u'k', u'-', -38}, {u'k', u'.', 11}};

int Advance(char16_t ch) {
  if (ch >= 0x20 && ch <= 0x7E) return kAscii[ch - 0x20];
  // The CJK blocks and the full-width forms are one em wide.
  if ((ch >= 0x2E80 && ch <= 0xA4CF) || (ch >= 0xF900 && ch <= 0xFAFF) || (ch >= 0xFF01 && ch <= 0xFF60)) return kEm;
  return kDigit;
}

int KerningOf(char16_t first, char16_t second) {
  for (const Kerning& k : kKerning)
    if (k.first == first && k.second == second) return k.adjust;
  return 0;
}

}  // namespace

int ReportFontWidth(const QString& text) {
  int width = 0;
  char16_t previous = 0;
  for (QChar ch : text) {
    const char16_t c = ch.unicode();
    width += Advance(c) + KerningOf(previous, c);
    previous = c;
  }
  // Rounded once, as a text layout rounds its advance.
  return (width + 32) / 64;
}

TextMeasure ReportFontMeasure() { return &ReportFontWidth; }
