#pragma once
// Small frame files written for one test and removed with it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "montage/montage.h"

struct TemporaryDirectory {
  std::filesystem::path path;
  TemporaryDirectory() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::filesystem::temp_directory_path() /
           ("veskan_test_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
            std::to_string(::getpid()));
    std::filesystem::create_directories(path);
  }
  ~TemporaryDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string write(const std::string& name, const std::string& text) const {
    const std::string file = (path / name).string();
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    return file;
  }
};

// A montage of `channels` channels, all used unless listed as excluded.
inline Montage testMontage(int channels, std::initializer_list<int> excluded = {}) {
  Montage m;
  m.channelCount = std::int16_t(channels);
  m.electrodeCount = std::int16_t(channels);
  m.gridColumns = 5;
  m.gridRows = 5;
  for (int c = 0; c < channels; ++c) m.assignment.push_back(std::int16_t(c % 25));
  for (int c : excluded) m.assignment[std::size_t(c)] = -1;
  montageFindUsedChannels(m);
  return m;
}

// Frame f, channel c of a test frame file: distinct, non-zero values.
inline float testFrameValue(int f, int c, int salt) { return float(1 + f * 10 + c + salt * 1000); }

// The text of a frame file of those values, each followed by the separator.
inline std::string testFrameText(int frames, int channels, int salt, const char* separator = " ") {
  std::string text;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) text += std::to_string(int(testFrameValue(f, c, salt))) + separator;
  return text;
}
