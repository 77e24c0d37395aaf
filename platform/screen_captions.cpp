#include "platform/screen_captions.h"

#include <cstring>

#include "platform/frontend.h"

namespace {
ScreenCaptions captions;
}  // namespace

const ScreenCaptions& screenCaptions() { return captions; }

namespace {
void setLine(char* target, std::string_view text) {
  std::memset(target, 0, screenCaptionLength + 1);
  const std::size_t length = text.size() < std::size_t(screenCaptionLength) ? text.size() : screenCaptionLength;
  // A control character would move the terminal's cursor or start a sequence;
  // other bytes may be half a character of an encoding the front end does not know.
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    target[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
}
}  // namespace

void screenSetCaption(int line, std::string_view text) {
  if (line < 0 || line >= screenCaptionLines) return;
  setLine(captions.lines[line], text);
  if (line >= captions.count) captions.count = line + 1;
  frontEndScreenChanged();
}

void screenSetPage(const std::vector<std::string>& lines) {
  const int count = lines.size() < std::size_t(screenPageLines) ? int(lines.size()) : screenPageLines;
  for (int i = 0; i < screenPageLines; ++i) setLine(captions.page[i], i < count ? lines[std::size_t(i)] : "");
  captions.pageCount = count;
  frontEndScreenChanged();
}

void screenClearCaptions() { captions = ScreenCaptions{}; }
