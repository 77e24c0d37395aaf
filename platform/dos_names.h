#pragma once
// The pure half of the DOS view of the host file system: 8.3 names and their
// aliases, wildcard patterns and path syntax.  No state and no host access, so
// that every rule can be checked case by case.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// ASCII letters to upper case; every other byte as it is.
std::string dosUpperCase(std::string_view text);

// Whether a host name can be shown as it is, upper-cased: 1 to 8 characters,
// optionally a dot and 1 to 3 more, each one a character DOS allows in a name.
bool dosIsShortName(std::string_view hostName);

// The alias NAME~N.EXT of a host name that is no 8.3 name, built only from
// characters legal in 8.3 names; empty when N is below 1 or too long to fit.
std::string dosAliasName(std::string_view hostName, int number);

// The DOS names of all entries of one directory, index for index.  An 8.3 name
// keeps its upper-cased self unless an earlier one (in case-insensitive order,
// byte order among equals) took it; every other entry gets the lowest free alias
// in that order.  The result depends only on the set of names, never on the order
// the host lists them in.  An entry that cannot be given a name gets an empty one.
std::vector<std::string> dosShortNames(const std::vector<std::string>& hostNames);
// The same, but an entry keeps the alias it was given before (host name -> alias)
// while no real 8.3 name has come to claim it: a path handed out earlier goes on
// naming the same file when the directory gains or loses entries.
std::vector<std::string> dosShortNames(const std::vector<std::string>& hostNames,
                                       const std::unordered_map<std::string, std::string>& earlierAliases);

// The 11-character blank-filled form DOS compares names in: 8 for the name, 3 for
// the extension, '*' widened to '?' up to the end of its part.
std::string dosPatternForm(std::string_view pattern);

// A wildcard pattern against an 8.3 name; '?' also matches the blanks after a
// short name or extension ("A?" matches "A" and "AB"), as DOS does.
bool dosNameMatches(std::string_view pattern, std::string_view dosName);
bool dosHasWildcards(std::string_view pattern);

struct DosPath {
  int drive = 0;  // 1 = A:; 0 when the path names no drive, -1 when "X:" is no letter
  bool absolute = false;
  std::vector<std::string> components;  // trailing blanks removed, empty components dropped
};

// Splits a path at '\' and '/' alike.
DosPath dosParsePath(std::string_view path);

// "." and ".." applied to a directory baseDepth levels below the root: kept is how
// many of the base's components remain, names what follows them.  A ".." at the
// root stays at the root, as DOS does.
struct DosDotResult {
  std::size_t kept = 0;
  std::vector<std::string> names;
};
DosDotResult dosResolveDots(std::size_t baseDepth, const std::vector<std::string>& components);
