/*
 * Paints a fixed start-up page and holds it until a key arrives. Two tables of positioned,
 * coloured lines go through writeLine; between them comes one line kept as doubled character
 * codes, built at compile time and halved again as it is written. Each line sets its own position
 * and colour first, so none depends on where the one before it ended.
 */
#include "shell/banner.h"

#include <array>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace {

// The text as words of twice each character, ending with the zero word.
template <std::size_t N>
constexpr std::array<std::uint16_t, N> doubledText(const char (&text)[N]) {
  std::array<std::uint16_t, N> words{};
  for (std::size_t i = 0; i < N; ++i) {
    // The inner cast keeps codes above 127 from going negative; the largest result, 255 * 2 = 510,
    // is why the words have 16 bits. 'T' (84) becomes 168. N includes the literal's closing zero,
    // which doubles to 0 and so supplies the end marker.
    words[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(text[i]) * 2);
  }
  return words;
}

constexpr auto issuerName = doubledText("The VESKAN project");

struct BannerLine {
  int row;
  int column;
  int colour;
  std::string_view text;
};

constexpr BannerLine headLines[] = {
    {2, 20, 11, "Program VESKAN Version 1.4  April 1997"},
    {3, 20, 11, "--------------------------------------"},
    {5, 17, 12, "Computes and displays Correlation Matrices\n\n"},
    {7, 1, 7, "Provided by:"},
};

// Shares row 7 with "Provided by:", which fills columns 1 to 12.
constexpr int issuerRow = 7, issuerColumn = 20, issuerColour = 13;

constexpr BannerLine tailLines[] = {
    {8, 20, 13, "Research software for EEG map analysis"},
    {9, 20, 13, "Topographic maps and correlation matrices"},
    {10, 20, 13, "Documentation: see README.md"},
    {11, 20, 13, "Example data: see the examples folder"},
    {13, 20, 14, "WARNING: We do not assume any responsibility\n"},
    {14, 20, 14, "for any errors!"},
    {17, 3, 10, "Please quote the following paper when publishing results from VESKAN"},
    {18, 3, 15, "Murray, M. M., Brunet, D., & Michel, C. M. (2008)."},
    {19, 3, 15, "Topographic ERP analyses:"},
    {20, 3, 15, "a step-by-step tutorial review."},
    {21, 3, 15, "Brain Topography, 20(4), 249-264."},
    {23, 20, 28, "Press any key to continue..."},
};

void writeLine(const BannerLine& line) {
  textSetPosition(line.row, line.column);
  textSetColour(line.colour);
  textWrite(line.text);
}

}  // namespace

// The zero word is the only stop, so words must be non-null and end with one. 168 / 2 gives back
// 84, 'T'; an empty text writes just the line feed.
void writeHalvedText(const std::uint16_t* words) {
  for (; *words != 0; ++words) textWriteChar(static_cast<std::uint8_t>(*words / 2));
  textWrite("\n");
}

void showBanner() {
  screenClear();
  for (const BannerLine& line : headLines) writeLine(line);
  textSetPosition(issuerRow, issuerColumn);
  textSetColour(issuerColour);
  writeHalvedText(issuerName.data());
  for (const BannerLine& line : tailLines) writeLine(line);
  // The key only ends the wait; its code is dropped.
  keyReadCode();
  textSetColour(7);
}
