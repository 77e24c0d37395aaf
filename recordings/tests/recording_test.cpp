#include "recordings/recording.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

const std::string dataDir = VESKAN_SOURCE_DIR "/recordings/tests/data/";

struct Expected {
  double rate = 0;
  std::int64_t frames = 0;
  std::vector<std::string> labels;
  std::vector<double> values;  // frame-major
};

// expected.txt: what an independent reader made of each fixture.
std::map<std::string, Expected> readExpected() {
  std::map<std::string, Expected> all;
  std::ifstream in(dataDir + "expected.txt");
  std::string line;
  Expected* current = nullptr;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "FILE") {
      std::string name;
      words >> name;
      current = &all[name];
    } else if (key == "RATE") {
      words >> current->rate;
    } else if (key == "FRAMES") {
      words >> current->frames;
    } else if (key == "LABELS") {
      std::istringstream fields(line.substr(line.find('\t') + 1));
      for (std::string label; std::getline(fields, label, '\t');) current->labels.push_back(label);
    } else {
      std::istringstream numbers(line);
      for (double v; numbers >> v;) current->values.push_back(v);
    }
  }
  return all;
}

std::string scratch(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(VESKAN_BINARY_DIR) / "recordings-test";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The bytes under the name in the scratch directory; a BrainVision header
// as plain.vhdr in a directory of that name, beside the fixture's data and
// markers (the library finds its data by the header's name).
std::string scratchRecording(const std::string& name, const std::string& bytes) {
  std::string path = scratch(name);
  if (name.ends_with(".vhdr")) {
    std::filesystem::create_directories(path);
    for (const char* companion : {"plain.eeg", "plain.vmrk"})
      std::filesystem::copy_file(dataDir + companion, path + "/" + companion,
                                 std::filesystem::copy_options::overwrite_existing);
    path += "/plain.vhdr";
  }
  writeBytes(path, bytes);
  return path;
}

bool underValgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::string_view(preload).find("vgpreload") != std::string_view::npos;
}

// Every process the reader started has been ended and reaped.
bool noChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

std::vector<int> allChannels(const Recording& recording) {
  std::vector<int> channels;
  for (std::size_t i = 0; i < recording.labels.size(); ++i) channels.push_back(static_cast<int>(i));
  return channels;
}

struct Fixture {
  const char* name;
  RecordingFormat format;
  std::vector<std::string> others;
  double tolerance;  // microvolts
};

}  // namespace

// Every format gives the labels, rate, length and microvolts the independent
// reader gives.  The GDF file is save2gdf's conversion of plain.edf; its
// writer truncates when it requantises, so its samples may lie one step
// (0.1 uV) off the EDF's.
TEST(RecordingRead, EveryFormatReadsAsTheIndependentReaderSaysWithMarkerChannelsLeftOut) {
  const auto expected = readExpected();
  const Fixture fixtures[] = {
      {"plain.edf", RecordingFormat::edf, {"Temp"}, 1e-3},
      {"annotated.edf", RecordingFormat::edf, {"EDF Annotations"}, 1e-3},
      {"status.bdf", RecordingFormat::bdf, {"Status"}, 1e-3},
      {"plain.gdf", RecordingFormat::gdf, {"Temp"}, 0.1001},
      {"plain.vhdr", RecordingFormat::brainVision, {}, 1e-3},
      {"plain.cnt", RecordingFormat::neuroscanCnt, {}, 1e-3},
      {"plain.set", RecordingFormat::eeglab, {}, 1e-3},
      {"samples.set", RecordingFormat::eeglab, {}, 1e-3},
      {"packed.set", RecordingFormat::eeglab, {}, 1e-3},
      {"unnamed.set", RecordingFormat::eeglab, {}, 1e-3},
  };
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    const Expected& want = expected.at(fixture.name);
    Recording recording;
    std::string cause;
    ASSERT_EQ(recordingOpen(dataDir + fixture.name, recording, cause), RecordingStatus::ok) << cause;
    EXPECT_EQ(recording.format, fixture.format);
    EXPECT_EQ(recording.labels, want.labels);
    EXPECT_EQ(recording.otherLabels, fixture.others);
    EXPECT_EQ(recording.samplingRateHz, want.rate);
    ASSERT_EQ(recording.frameCount, want.frames);

    const std::vector<int> channels = allChannels(recording);
    std::vector<float> out(static_cast<std::size_t>(want.frames) * channels.size(), -1e30f);
    ASSERT_EQ(recordingRead(recording, 0, want.frames, channels, out.data(), cause), RecordingStatus::ok) << cause;
    ASSERT_EQ(out.size(), want.values.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_NEAR(out[i], want.values[i], fixture.tolerance + 1e-6 * std::fabs(want.values[i])) << "value " << i;
    }

    // A window across data records, channels reordered and repeated, gives
    // the same numbers as the whole read.
    const std::vector<int> picks = {channels.back(), 0, 0};
    const std::int64_t first = 45, count = 11;
    std::vector<float> window(static_cast<std::size_t>(count) * picks.size());
    ASSERT_EQ(recordingRead(recording, first, count, picks, window.data(), cause), RecordingStatus::ok) << cause;
    for (std::int64_t f = 0; f < count; ++f) {
      for (std::size_t c = 0; c < picks.size(); ++c) {
        EXPECT_EQ(window[f * picks.size() + c], out[(first + f) * channels.size() + picks[c]]);
      }
    }
    recordingClose(recording);
    EXPECT_FALSE(recording.file);
  }
}

TEST(RecordingRead, RequestsOutsideTheRecordingAreRefusedAndNamed) {
  Recording recording;
  std::string cause;
  ASSERT_EQ(recordingOpen(dataDir + "plain.edf", recording, cause), RecordingStatus::ok);
  float out[8];
  EXPECT_EQ(recordingRead(recording, 200, 1, {0}, out, cause), RecordingStatus::startBeyondEnd);
  EXPECT_NE(cause.find("plain.edf"), std::string::npos);
  EXPECT_NE(cause.find("200 frames"), std::string::npos);
  EXPECT_EQ(recordingRead(recording, 199, 2, {0}, out, cause), RecordingStatus::pastEnd);
  EXPECT_EQ(recordingRead(recording, 0, 1, {3}, out, cause), RecordingStatus::badRequest);
  EXPECT_EQ(recordingRead(recording, -1, 1, {0}, out, cause), RecordingStatus::badRequest);
  EXPECT_EQ(recordingRead(recording, 199, 1, {2}, out, cause), RecordingStatus::ok);
}

TEST(RecordingOpen, MixedRatesNameEveryChannelAndItsRate) {
  Recording recording;
  std::string cause;
  EXPECT_EQ(recordingOpen(dataDir + "mixed.edf", recording, cause), RecordingStatus::mixedRates);
  EXPECT_NE(cause.find("mixed.edf"), std::string::npos);
  EXPECT_NE(cause.find("Fz 100 Hz, Pz 50 Hz"), std::string::npos) << cause;
  EXPECT_FALSE(recording.file);
}

TEST(RecordingOpen, FilesThatAreNoUsableRecordingSayWhy) {
  const std::string edf = fileBytes(dataDir + "plain.edf");
  std::string noRecords = edf;
  noRecords.replace(236, 8, "9999999 ");  // far more data records than the file holds
  std::string noVoltage = edf.substr(0, 256 + 4 * 256) + edf.substr(256 + 4 * 256);
  for (int k = 0; k < 4; ++k) noVoltage.replace(256 + 4 * 96 + k * 8, 8, "degC    ");
  const struct {
    const char* name;
    std::string bytes;
    RecordingStatus status;
  } cases[] = {
      {"frames.txt", "1.5 2.5 3.5\n4.5 5.5 6.5\n", RecordingStatus::notRecording},
      {"zero.txt", "0       1 2 3 4 5 6 7 8 9\n" + std::string(300, '1'), RecordingStatus::notRecording},
      {"halved.edf", edf.substr(0, edf.size() / 2), RecordingStatus::unreadable},
      {"norecords.edf", noRecords, RecordingStatus::unreadable},
      {"novoltage.edf", noVoltage, RecordingStatus::noDataChannels},
      {"header.edf", edf.substr(0, 300), RecordingStatus::unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch(c.name);
    writeBytes(path, c.bytes);
    Recording recording;
    std::string cause;
    EXPECT_EQ(recordingOpen(path, recording, cause), c.status) << cause;
    EXPECT_NE(cause.find(c.name), std::string::npos) << cause;
    EXPECT_FALSE(recording.file);
  }
  Recording recording;
  std::string cause;
  EXPECT_EQ(recordingOpen(scratch("absent.edf"), recording, cause), RecordingStatus::cannotOpen);
}

// A recording of a hundred megabytes (a sparse file: its data reads as zeros) of
// which a few hundred frames are read: only their data records are touched.
TEST(RecordingRead, ReadsOnlyTheDataRecordsOfTheFramesAskedFor) {
  std::string edf = fileBytes(dataDir + "plain.edf").substr(0, 256 * 5);
  const std::int64_t records = 250'000;  // 400 bytes each
  edf.replace(236, 8, std::to_string(records) + std::string(8 - std::to_string(records).size(), ' '));
  const std::string path = scratch("large.edf");
  writeBytes(path, edf);
  std::filesystem::resize_file(path, edf.size() + static_cast<std::uintmax_t>(records) * 400);

  Recording recording;
  std::string cause;
  ASSERT_EQ(recordingOpen(path, recording, cause), RecordingStatus::ok) << cause;
  EXPECT_EQ(recording.frameCount, records * 50);
  std::vector<float> out(480 * 3, 1.0f);
  ASSERT_EQ(recordingRead(recording, recording.frameCount - 500, 480, {0, 1, 2}, out.data(), cause), RecordingStatus::ok)
      << cause;
  // Digital 0 on each channel's scale (O2's is off centre by 3.05 uV).
  const float zero[3] = {0.0f, 0.0f, 3.0499f};
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], zero[i % 3], 1e-3f) << i;
  recordingClose(recording);
  std::filesystem::remove(path);
}

TEST(RecordingFormat, FirstBytesTellTheFormatAndTextIsNeverARecording) {
  const std::string edf = fileBytes(dataDir + "plain.edf").substr(0, 256);
  const std::string bdf = fileBytes(dataDir + "status.bdf").substr(0, 256);
  const std::string gdf = fileBytes(dataDir + "plain.gdf").substr(0, 256);
  std::string badLength = edf;
  badLength.replace(184, 8, "1024    ");  // the header of three channels for a file of four
  std::string noDates = badLength;
  noDates.replace(168, 16, std::string(16, '7'));
  const struct {
    const char* what;
    std::string bytes;
    RecordingFormat format;
  } cases[] = {
      {"edf", edf, RecordingFormat::edf},
      {"bdf", bdf, RecordingFormat::bdf},
      {"gdf", gdf, RecordingFormat::gdf},
      {"vhdr 1", "Brain Vision Data Exchange Header File Version 1.0\r\n", RecordingFormat::brainVision},
      {"vhdr 2 with BOM", "\xef\xbb\xbf" "BrainVision Data Exchange Header File Version 2.0\r\n",
       RecordingFormat::brainVision},
      {"edf cut short", edf.substr(0, 255), RecordingFormat::none},
      // Damaged in one of them, a header is still taken for one, so that its
      // opening can name the field at fault.
      {"edf with a wrong header length", badLength, RecordingFormat::edf},
      {"edf with a wrong header length and no dates", noDates, RecordingFormat::none},
      {"numbers after a zero", "0       1.25 2.5\n" + std::string(250, '7'), RecordingFormat::none},
      {"numbers", "12.5 -3.25 7\n", RecordingFormat::none},
      {"empty", "", RecordingFormat::none},
      {"marker file", "Brain Vision Data Exchange Marker File, Version 1.0\r\n", RecordingFormat::none},
  };
  for (const auto& c : cases) EXPECT_EQ(recordingFormatOf(c.bytes), c.format) << c.what;
}

namespace {
// Damaged headers the signal library would read past its buffers, divide by
// zero or follow to files that are not there: refused before it opens them.
// Each starts from a fixture that opens, so one changed field is the cause.
TEST(RecordingOpen, DamagedHeadersAreRefusedBeforeTheLibraryOpensThem) {
  const std::string gdf = fileBytes(dataDir + "plain.gdf");  // GDF 2, 4 channels, header 6 x 256 bytes
  const std::string annotated = fileBytes(dataDir + "annotated.edf");
  const std::string edf = fileBytes(dataDir + "plain.edf");
  const std::string cnt = fileBytes(dataDir + "plain.cnt");  // 3 channels, 200 samples of 16 bits
  const auto with = [](std::string bytes, std::size_t at, std::string_view part) {
    if (at > bytes.size()) bytes.resize(at);
    return bytes.replace(at, std::min(part.size(), bytes.size() - at), part);
  };
  const auto little = [](std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[std::size_t(i)] = static_cast<char>(value >> (8 * i));
    return bytes;
  };
  // The BrainVision fixture's header beside its data, one line changed.
  const auto brainVision = [](std::string_view from, std::string_view to) {
    std::string header = fileBytes(dataDir + "plain.vhdr");
    return header.replace(header.find(from), from.size(), to);
  };
  const int ns = 4;
  const std::size_t tags = 256 * (ns + 1);
  // One tag of the variable header in place of the fixture's, in as many
  // blocks of 256 bytes as it needs.
  const auto withTag = [&](int tag, std::string_view value) {
    std::string area = std::string(1, char(tag)) + little(std::uint32_t(value.size())).substr(0, 3) + std::string(value);
    const std::size_t blocks = (area.size() + 1 + 255) / 256;
    area.resize(blocks * 256, '\0');
    std::string bytes = gdf.substr(0, tags) + area + gdf.substr(tags + 256);
    bytes[184] = char(ns + 1 + blocks);
    return bytes;
  };
  // An event table of one event at 200 Hz after the records: its mode, then the columns.
  const auto table = [](int mode, std::string_view columns) {
    return std::string(1, char(mode)) + std::string("\x01\x00\x00\x00\x00\x48\x43", 7) + std::string(columns);
  };
  std::string descriptions(1, '\0');
  for (int k = 0; k < 257; ++k) descriptions += std::string("d\0", 2);
  const struct {
    const char* name;
    std::string bytes;
    const char* what;  // in the cause
  } cases[] = {
      {"channels.gdf", with(gdf, 252, std::string("\xff\x00", 2)), "GDF header: the header length"},
      {"headerlength.gdf", with(gdf, 184, std::string("\x40\x00", 2)), "GDF header: the header length"},
      {"sampletype.gdf", with(gdf, 256 + 220 * ns, std::string("\x63\x00\x00\x00", 4)), "sample type 99"},
      {"taglength.gdf", with(gdf, tags + 1, std::string("\xff\xff\x00", 3)), "a tag of the variable header"},
      {"records.gdf", with(gdf, 236, std::string("\x00\x10\x00\x00\x00\x00\x00\x00", 8)), "before its last data record"},
      {"events.gdf", gdf + std::string("\x01\xff\xff\x00\x00\x00\xc8\x42", 8), "the event table claims"},
      {"version.gdf", with(gdf, 4, "1"), "GDF header: "},  // a GDF 2 header read as GDF 1: its lengths do not fit
      // Tags the library copies into fields of its own without looking at
      // their lengths.  Found by fuzzing: a manufacturer of 200 bytes, after
      // whose first 128 the library looks for the next tag (0xff bytes, a tag
      // of 16 MiB) and reads that far past its header.
      {"library.gdf", fileBytes(dataDir + "library_fault.gdf"),
       "the manufacturer (tag 3 of the variable header) is 200 bytes long, more than the 128"},
      {"ipaddress.gdf", withTag(5, std::string(17, '\x7f')), "the IP address (tag 5 of the variable header) is 17 bytes"},
      {"unended.gdf", withTag(1, std::string("\0stim", 5)), "the event descriptions (tag 1 of the variable header) are not"},
      {"empty.gdf", withTag(1, ""), "the event descriptions (tag 1 of the variable header) are not"},
      {"descriptions.gdf", withTag(1, descriptions + '\0'), "are more than 256"},
      // Found by fuzzing: a sparse sample (type 0x7fff) in an event table of
      // mode 1, whose channel column the library reads all the same, and one
      // of mode 3 of a channel the header does not have.
      {"sparse.gdf", gdf + std::string("\x01\x01\x00\x00\x00\x00\xc8\x42\x0a\x00\x00\x00\xff\x7f", 14),
       "event 1 (type 0x7fff, a sample of a sparsely sampled channel) is in an event table without the channel"},
      {"sparsechannel.gdf",
       gdf + std::string("\x03\x01\x00\x00\x00\x00\xc8\x42\x0a\x00\x00\x00\xff\x7f\x05\x00\x07\x00\x00\x00", 20),
       "event 1 (type 0x7fff, a sample of a sparsely sampled channel) names channel 5, which is none of the 4"},
      // Tables with time stamps (8 bytes an event after the other columns):
      // mode 5 has no channel column, mode 7 has one; mode 6 has no positions.
      {"sparse5.gdf", gdf + table(5, std::string("\x0a\x00\x00\x00\xff\x7f", 6) + std::string(8, '\x01')),
       "event 1 (type 0x7fff, a sample of a sparsely sampled channel) is in an event table without the channel "
       "column it needs (mode 5)"},
      {"sparsechannel7.gdf",
       gdf + table(7, std::string("\x0a\x00\x00\x00\xff\x7f\x05\x00\x07\x00\x00\x00", 12) + std::string(8, '\x01')),
       "names channel 5, which is none of the 4"},
      {"short7.gdf", gdf + table(7, std::string("\x0a\x00\x00\x00\x01\x00\x00\x00\x07\x00\x00\x00", 12)),
       "the event table claims 1 events, more than the file holds"},
      {"mode6.gdf", gdf + table(6, std::string(20, '\x01')), "the event table has mode 6, which is no event table mode"},
      {"date.edf", with(annotated, 88 + 10, "HP:JAN-2020"), "EDF header: the patient or recording field"},
      {"subfields.edf", with(annotated, 8, std::string(80, ' ')), "EDF+ form"},
      // The annotation signal of the last record (after 3 records of 3 x 50
      // samples and the first channel's 50) ends one byte short of a 0.
      {"annotation.edf", with(annotated, 1024 + 3 * 300 + 200 - 1, "x"), "data record 4 are not ended by a 0 byte"},
      {"records.edf", with(edf, 236, "-12     "), "the number of data records (bytes 236-243) is '-12'"},
      // Found by fuzzing: the library reads a field only up to a blank, here 12.
      {"spacedsize.edf", with(edf, 184, "12 80   "), "the header size (bytes 184-191) is '12 80', not 1280"},
      // Found by fuzzing: -1 records, whose count the library takes from the
      // file's size, and then the annotations of every record it finds.
      {"unknown.edf", with(with(annotated, 236, "-1      "), 1024 + 3 * 300 + 200 - 1, "x"),
       "data record 4 are not ended by a 0 byte"},
      {"unknownempty.edf", with(edf, 236, "-1      ").substr(0, 256 * 5), "-1 and the file holds not one whole record"},
      {"signals.edf", with(edf, 252, "4x  "), "EDF header: the number of signals (bytes 252-255) is '4x'"},
      {"headersize.edf", with(edf, 184, "1024    "), "EDF header: the header size (bytes 184-191) is '1024', not 1280"},
      {"mark.edf", with(edf, 8, "ALPHA-TRACE-MEDICAL"), "another format"},
      // Across the boundary of the pieces the first MiB is searched in.
      {"markacross.edf", with(edf + std::string(70000, ' '), 65536 - 5, "ALPHA-TRACE-MEDICAL"), "another format"},
      // Found by fuzzing: an EDF+ header of no data records, whose
      // annotations the library reads past its buffer for.
      {"library.edf", fileBytes(dataDir + "library_fault.edf"), "no data records"},
      // The library writes past its channel table for a header without
      // channel lines, and divides by a channel count that is not there.
      {"nochannels.vhdr", brainVision("[Channel Infos]", "[Other Infos]"), "BrainVision header: there is no [Channel Infos]"},
      {"nocount.vhdr", brainVision("NumberOfChannels=3", "NumberOfChannels=x"), "NumberOfChannels is missing"},
      {"noline.vhdr", brainVision("Ch2=F4", "Cx2=F4"), "[Channel Infos] has no line Ch2"},
      // The library puts DataFile's extension in place of the header's, past
      // the room of the header's name when there is none or it is longer.
      {"dataname.vhdr", brainVision("DataFile=plain.eeg", "DataFile=../../../etc/passwd"), "is not a file name beside"},
      {"noextension.vhdr", brainVision("DataFile=plain.eeg", "DataFile=plain"), "has no extension such as .eeg"},
      {"dataextension.vhdr", brainVision("DataFile=plain.eeg", "DataFile=plain.abcdefghij"),
       "DataFile's extension .abcdefghij is longer than the header's .vhdr"},
      // What the library reads otherwise than MNE-Python: 32-bit samples,
      // a channel's baseline, samples in blocks; and what is no continuous file.
      {"wide.cnt", with(with(cnt, 886, little(900 + 75 * 3 + 4 * 3 * 200)), cnt.size() + 1200, ""),
       "Neuroscan CNT header: its samples are of 32 bits"},
      {"baseline.cnt", with(cnt, 900 + 75 + 47, std::string("\x05\x00", 2)), "channel 2 has a baseline of 5"},
      {"blocks.cnt", with(cnt, 894, little(400)), "its samples lie in blocks of 400 bytes"},
      {"epoched.cnt", with(cnt, 886, little(900 + 75 * 3 + 2 * 3 * 200 - 6)), "do not fill the file up to its event"},
      {"nochannels.cnt", with(cnt, 370, std::string("\0\0", 2)), "the number of channels (bytes 370-371) is 0"},
      {"short.cnt", cnt.substr(0, 600), "the file ends inside the 900 bytes of the setup record"},
      // Found by fuzzing: no event table at all, whose length the library
      // reads from beyond the file's end and allocates.
      {"notable.cnt", cnt.substr(0, cnt.size() - 9), "the file ends inside the head of its event table"},
      {"table.cnt", with(cnt, cnt.size() - 8, little(0x7fffff00)), "the event table claims 2147483392 bytes"},
      // Found by fuzzing: a NextFile beyond the end, which the library follows.
      {"nextfile.cnt", with(cnt, 12, little(0x70000)), "NextFile (bytes 12-15) is 458752, beyond the file's end"},
      {"tabletype.cnt", with(cnt, cnt.size() - 9, std::string(1, '\0')), "the event table is of type 0, not 1, 2 or 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratchRecording(c.name, c.bytes);
    Recording recording;
    std::string cause;
    EXPECT_EQ(recordingOpen(path, recording, cause), RecordingStatus::unreadable) << cause;
    EXPECT_NE(cause.find(c.what), std::string::npos) << cause;
    EXPECT_FALSE(recording.file);
  }
  // Those tags as long as the library takes them open, and so does every
  // event description a table of 256 holds, and tables with time stamps.
  descriptions.resize(descriptions.size() - 2);
  const struct {
    const char* name;
    std::string bytes;
  } sound[] = {
      {"ipaddress16.gdf", withTag(5, std::string(16, '\x7f'))},
      {"manufacturer128.gdf", withTag(3, std::string(128, 'M'))},
      {"descriptions256.gdf", withTag(1, descriptions + '\0')},
      {"mode5.gdf", gdf + table(5, std::string("\x0a\x00\x00\x00\x01\x00", 6) + std::string(8, '\x01'))},
      {"sparse7.gdf",
       gdf + table(7, std::string("\x0a\x00\x00\x00\xff\x7f\x04\x00\x07\x00\x00\x00", 12) + std::string(8, '\x01'))},
  };
  for (const auto& c : sound) {
    SCOPED_TRACE(c.name);
    Recording recording;
    std::string cause;
    EXPECT_EQ(recordingOpen(scratchRecording(c.name, c.bytes), recording, cause), RecordingStatus::ok) << cause;
  }
}
}  // namespace

// Scales and offsets that are no finite number, from a digital range of
// nothing or a physical range or resolution out of bounds, would make a
// channel's every sample NaN or infinite: a reading error that names it.
TEST(RecordingRead, NonFiniteScalesAndSamplesNameTheirChannel) {
  const std::string edf = fileBytes(dataDir + "plain.edf");  // 4 signals: Fp1 Cz O2 Temp
  const auto edfWith = [&edf](std::size_t at, std::string_view field) {
    std::string bytes = edf;
    return bytes.replace(at, field.size(), field);
  };
  const auto vhdrWith = [](std::string_view from, std::string_view to) {
    std::string header = fileBytes(dataDir + "plain.vhdr");
    return header.replace(header.find(from), from.size(), to);
  };
  const struct {
    const char* name;
    std::string bytes;
    const char* channel;
  } cases[] = {
      {"digital.edf", edfWith(256 + 4 * 120 + 8, "32767   "), "channel Cz: "},  // digital minimum = maximum
      {"huge.edf", edfWith(256 + 4 * 112, "1e308   "), "channel Fp1: "},        // physical maximum
      {"nan.edf", edfWith(256 + 4 * 112 + 16, "nan     "), "channel O2: "},
      {"nan.vhdr", vhdrWith("Ch2=F4,,0.2", "Ch2=F4,,nan"), "channel F4: "},
      {"huge.vhdr", vhdrWith("Ch1=F3,,0.1", "Ch1=F3,,1e300"), "channel F3: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratchRecording(c.name, c.bytes);
    Recording recording;
    std::string cause;
    RecordingStatus status = recordingOpen(path, recording, cause);
    if (status == RecordingStatus::ok) {
      std::vector<float> out(std::size_t(recording.frameCount) * recording.labels.size());
      status = recordingRead(recording, 0, recording.frameCount, allChannels(recording), out.data(), cause);
    }
    EXPECT_EQ(status, RecordingStatus::unreadable) << cause;
    EXPECT_NE(cause.find(c.channel), std::string::npos) << cause;
  }
}

// Nothing but regular files is opened: a FIFO as the recording or as the data
// or marker file its header names would hold the reading up for ever.
TEST(RecordingOpen, FifosAreRefusedBeforeAnythingOpensThem) {
  const std::filesystem::path dir = std::filesystem::path(scratch("fifos"));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto fifo = [](const std::filesystem::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); };
  fifo(dir / "fifo.edf");
  std::filesystem::create_directories(dir / "marker");
  std::filesystem::copy_file(dataDir + "plain.vhdr", dir / "marker" / "plain.vhdr");
  std::filesystem::copy_file(dataDir + "plain.eeg", dir / "marker" / "plain.eeg");
  fifo(dir / "marker" / "plain.vmrk");
  std::filesystem::create_directories(dir / "data");
  std::filesystem::copy_file(dataDir + "plain.vhdr", dir / "data" / "plain.vhdr");
  fifo(dir / "data" / "plain.eeg");
  const struct {
    std::filesystem::path path;
    const char* what;
  } cases[] = {
      {dir / "fifo.edf", "not a regular file"},
      {dir / "marker" / "plain.vhdr", "its marker file plain.vmrk is not a regular file"},
      {dir / "data" / "plain.vhdr", "its data file plain.eeg is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Recording recording;
    std::string cause;
    EXPECT_EQ(recordingOpen(c.path.string(), recording, cause), RecordingStatus::cannotOpen) << cause;
    EXPECT_NE(cause.find(c.what), std::string::npos) << cause;
  }
  std::filesystem::remove_all(dir);
}

// The library's process that runs out of time or memory is ended, its end is
// the cause of a reading error, and no process is left behind; a recording
// closed ends its process too.
TEST(RecordingOpen, TheLibrarysProcessWithinItsLimitsAndNoneLeftBehind) {
  // 10000 data records of 50 frames (a sparse file): a read of all of them
  // takes the library's process several megabytes more.
  std::string edf = fileBytes(dataDir + "plain.edf").substr(0, 256 * 5);
  edf.replace(236, 8, "10000   ");
  const std::string large = scratch("limits.edf");
  writeBytes(large, edf);
  std::filesystem::resize_file(large, edf.size() + 10000 * 400);
  const struct {
    const char* what;
    RecordingLimits limits;
    const char* cause;
  } cases[] = {
      {"no time to answer", {std::uint64_t{2} << 30, 60, 0}, "the signal library gave no answer within 0 s"},
      // The library says so, or (under a sanitizer, whose own memory runs out
      // first) the process ends with the sanitizer's words.
      {"no memory to spare", {0, 60, 30'000}, "cannot read data record 0: the signal library "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // valgrind's own memory is the process's: no limit of memory under it.
    if (c.limits.memoryBytes == 0 && underValgrind()) continue;
    Recording recording;
    std::string cause;
    RecordingStatus status = recordingOpen(large, RecordingFormat::edf, recording, cause, c.limits);
    if (status == RecordingStatus::ok) {
      std::vector<float> out(std::size_t(recording.frameCount) * 3);
      status = recordingRead(recording, 0, recording.frameCount, {0, 1, 2}, out.data(), cause);
    }
    EXPECT_EQ(status, RecordingStatus::unreadable) << cause;
    EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
    recordingClose(recording);
    EXPECT_TRUE(noChildLeft());
  }
  Recording recording;
  std::string cause;
  ASSERT_EQ(recordingOpen(large, recording, cause), RecordingStatus::ok) << cause;
  EXPECT_FALSE(noChildLeft());
  recordingClose(recording);
  EXPECT_TRUE(noChildLeft());
  std::filesystem::remove(large);
}

// save2gdf writes a BDF's 24-bit samples as GDF 2.51 with sample type 279;
// such a file is read, and gives the BDF's values.
TEST(RecordingRead, Gdf251FromBdfReadsAsTheBdf) {
  if (std::system("command -v save2gdf >/dev/null 2>&1") != 0) GTEST_SKIP() << "save2gdf (biosig-tools) is not installed";
  const std::string gdf = scratch("from_bdf.gdf");
  std::filesystem::remove(gdf);
  const std::string command = "save2gdf -f=GDF " + dataDir + "status.bdf " + gdf + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_EQ(fileBytes(gdf).substr(0, 8), "GDF 2.51");
  Recording bdf, converted;
  std::string cause;
  ASSERT_EQ(recordingOpen(dataDir + "status.bdf", bdf, cause), RecordingStatus::ok) << cause;
  ASSERT_EQ(recordingOpen(gdf, converted, cause), RecordingStatus::ok) << cause;
  ASSERT_EQ(converted.labels, bdf.labels);
  ASSERT_EQ(converted.frameCount, bdf.frameCount);
  const std::vector<int> channels = allChannels(bdf);
  std::vector<float> want(std::size_t(bdf.frameCount) * channels.size()), got(want.size());
  ASSERT_EQ(recordingRead(bdf, 0, bdf.frameCount, channels, want.data(), cause), RecordingStatus::ok) << cause;
  ASSERT_EQ(recordingRead(converted, 0, bdf.frameCount, channels, got.data(), cause), RecordingStatus::ok) << cause;
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-3f * std::fabs(want[i]) + 1e-3f) << i;
}
