#pragma once
// MATLAB files of level 5 (EEGLAB's .set is one), walked element by element
// before the MATLAB-file library reads one: that library sizes its memory by
// the dimensions an array claims, so an array that claims more than its file
// holds is refused here.  Every element must fit in what encloses it; every
// array's data must be there in full for the dimensions it claims; a
// compressed element is inflated to at most a bounded size; classes the
// library would read otherwise than its caller expects (sparse arrays,
// objects, function handles) and HDF5 files of MATLAB 7.3 are refused by name.
// True when the file passes; otherwise what names the part at fault.
#include <cstdint>
#include <string>
#include <string_view>

// The most bytes one compressed element may inflate to.
inline constexpr std::uint64_t matMaxInflatedBytes = std::uint64_t{1} << 30;

[[nodiscard]] bool matFileSound(const std::string& path, std::uintmax_t fileBytes, std::string& what);
[[nodiscard]] bool matBytesSound(std::string_view bytes, std::string& what);
