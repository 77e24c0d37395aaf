// make_examples: writes the example data of the examples/ folder.
//
//   make_examples DIR          writes DIR/1020.loc, DIR/rest1.asc, DIR/rest2.asc
//   make_examples --check DIR  exit status 1 when the files in DIR differ
//
// Everything is computed with plain arithmetic on fixed tables and a seeded
// generator (no transcendental functions), so the output is the same on every machine.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

namespace {

struct Electrode {
  const char* name;
  double x;  // azimuthal equidistant projection: Cz at 0, T3/T4, Fp and O on the unit circle
  double y;  // nose up
};

// The 19 electrodes of the 10-20 system in the usual channel order.
constexpr Electrode electrodes[] = {
    {"Fp1", -0.309, 0.951}, {"Fp2", 0.309, 0.951},  {"F7", -0.809, 0.588}, {"F3", -0.400, 0.510},
    {"Fz", 0.000, 0.500},   {"F4", 0.400, 0.510},   {"F8", 0.809, 0.588},  {"T3", -1.000, 0.000},
    {"C3", -0.500, 0.000},  {"Cz", 0.000, 0.000},   {"C4", 0.500, 0.000},  {"T4", 1.000, 0.000},
    {"T5", -0.809, -0.588}, {"P3", -0.400, -0.510}, {"Pz", 0.000, -0.500}, {"P4", 0.400, -0.510},
    {"T6", 0.809, -0.588},  {"O1", -0.309, -0.951}, {"O2", 0.309, -0.951},
};
constexpr int channelCount = static_cast<int>(std::size(electrodes));

// A 9 x 9 grid with Cz on its centre node; the unit circle spans 4 nodes.
constexpr int gridSize = 9;
constexpr double nodesPerRadius = 4.0;

int nearestNode(double value) { return static_cast<int>(std::floor(value + 0.5)); }

int electrodeNode(const Electrode& e) {
  const int column = nearestNode(nodesPerRadius + nodesPerRadius * e.x);
  const int row = nearestNode(nodesPerRadius - nodesPerRadius * e.y);
  return row * gridSize + column;
}

std::string montageText() {
  std::ostringstream out;
  out << "VESKAN example montage: the 19 electrodes of the international 10-20 system.\n"
         "Grid: the electrode positions in an azimuthal equidistant projection (nose up,\n"
         "Cz at the centre, T3, T4, Fp1, Fp2, O1 and O2 on the unit circle), scaled so\n"
         "that the unit circle spans 4 nodes, and rounded to the nearest node of a 9 x 9\n"
         "grid centred on Cz (node 40). Nodes are numbered row by row from the top left.\n"
         "No reference node: the example data are average referenced.\n"
         "Made by tools/make_examples.cpp.\n"
         "\n"
         "Channel  electrode  node\n";
  for (int i = 0; i < channelCount; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%7d  %-9s  %4d\n", i, electrodes[i].name, electrodeNode(electrodes[i]));
    out << line;
  }
  out << "\n//LAYOUT\n"
         "CHANNELS 19\n"
         "ELECTRODES 19\n"
         "FORMAT 9 by 9\n"
         "ASSIGN\n";
  for (int i = 0; i < channelCount; ++i) {
    out << '#' << electrodeNode(electrodes[i]) << (i % 10 == 9 || i == channelCount - 1 ? '\n' : ' ');
  }
  return out.str();
}

// xorshift32: small, fast and the same everywhere.
struct Random {
  std::uint32_t state;
  double uniform() {  // in [-1, 1)
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
  int between(int low, int high) {  // low .. high
    const double u = (uniform() + 1.0) / 2.0;
    return low + static_cast<int>(u * (high - low + 1));
  }
};

// Four prototype topographies: a lateral and an anterior-posterior gradient,
// centre against rim, and a quadrupole.
double prototype(int which, const Electrode& e) {
  switch (which) {
    case 0:
      return e.x;
    case 1:
      return e.y;
    case 2:
      return 1.5 * (e.x * e.x + e.y * e.y) - 0.75;
    default:
      return 3.0 * e.x * e.y;
  }
}

// Segments of one prototype each, in the given cyclic order, with a strength
// that rises and falls inside every segment; every third segment has the
// opposite polarity, which the polarity switch of the form makes visible.
std::string frameText(const int (&order)[4], std::uint32_t seed, int frameCount) {
  Random random{seed};
  std::string text;
  int segment = 0;
  for (int frame = 0; frame < frameCount; ++segment) {
    const int which = order[segment % 4];
    const double sign = segment % 3 == 2 ? -1.0 : 1.0;
    const int length = random.between(20, 60);
    for (int t = 0; t < length && frame < frameCount; ++t, ++frame) {
      const double u = (t + 0.5) / length;
      const double strength = 6.0 + 6.0 * (1.0 - std::fabs(2.0 * u - 1.0));  // microvolts
      for (int channel = 0; channel < channelCount; ++channel) {
        const double value = sign * strength * prototype(which, electrodes[channel]) + 0.6 * random.uniform();
        char number[32];
        std::snprintf(number, sizeof number, "%.2f", value);
        if (channel > 0) text += ' ';
        text += number;
      }
      text += '\n';
    }
  }
  return text;
}

constexpr int framesPerFile = 400;
constexpr int orderOfFile1[4] = {0, 1, 2, 3};
constexpr int orderOfFile2[4] = {2, 0, 3, 1};

struct ExampleFile {
  const char* name;
  std::string text;
};

bool gridIsSound() {
  bool used[gridSize * gridSize] = {};
  for (const Electrode& e : electrodes) {
    const int node = electrodeNode(e);
    if (node < 0 || node >= gridSize * gridSize || used[node]) {
      std::fprintf(stderr, "make_examples: %s does not get a node of its own\n", e.name);
      return false;
    }
    used[node] = true;
  }
  return true;
}

bool sameAsFile(const std::string& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return stored == text;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fputs("usage: make_examples [--check] DIR\n", stderr);
    return 2;
  }
  if (!gridIsSound()) return 1;
  const std::string directory = argv[argc - 1];
  const ExampleFile files[] = {
      {"1020.loc", montageText()},
      {"rest1.asc", frameText(orderOfFile1, 0x1234567u, framesPerFile)},
      {"rest2.asc", frameText(orderOfFile2, 0x89ABCDEu, framesPerFile)},
  };
  int status = 0;
  for (const ExampleFile& file : files) {
    const std::string path = directory + "/" + file.name;
    if (check) {
      if (!sameAsFile(path, file.text)) {
        std::fprintf(stderr, "make_examples: %s is not what the generator makes\n", path.c_str());
        status = 1;
      }
      continue;
    }
    std::ofstream out(path, std::ios::binary);
    out << file.text;
    if (!out) {
      std::fprintf(stderr, "make_examples: cannot write %s\n", path.c_str());
      status = 1;
    }
  }
  return status;
}
