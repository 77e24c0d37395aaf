#pragma once
// The matrix of correlations as data: NPY (float32, little-endian, C order)
// or CSV (one line a row, "%.9g" so every value reads back as the same float).
// Both are written row by row; nothing but one row is held.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

enum class ValuesFormat : std::int16_t { none, npy, csv };

// By the name's extension (any case); none for any other name.
ValuesFormat valuesFormatOf(std::string_view path);

// The NPY 1.0 header of a float32 array of shape (rows, columns): magic,
// version, length, the dictionary, blanks and a line end, so that the data
// start at a multiple of 64 bytes.
std::string npyHeader(std::int64_t rows, std::int64_t columns);

// What each writer below did: cannotWrite when the stream refused a write,
// with the system's error number in systemError (EIO where it gave none).
enum class ValuesWrite : std::int16_t { written, cannotWrite };

[[nodiscard]] ValuesWrite npyWriteHeader(std::FILE* file, std::int64_t rows, std::int64_t columns, int& systemError);
[[nodiscard]] ValuesWrite npyWriteRow(std::FILE* file, const float* values, std::int64_t count, int& systemError);
[[nodiscard]] ValuesWrite csvWriteRow(std::FILE* file, const float* values, std::int64_t count, int& systemError);
