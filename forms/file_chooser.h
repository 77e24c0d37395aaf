#pragma once
// The file chooser: a framed directory browser over a form field.
#include <string>
#include <string_view>

// result: the chosen file's full path (drive, directory, 12-character blank-filled
// name), or empty when the user cancelled.
void filemenu(std::string_view mask, std::string_view title, int column, int row, int listHeight,
              std::string& result);
