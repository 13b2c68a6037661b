/*
 * Matches a stored name against an Info-ZIP style pattern by recursion over a pattern position and
 * a name position. It also keeps track of which specs and exclusions of one command line have
 * matched anything. From takes literals, '?' and sets one character at a time. At a run of stars
 * it tries every split of the rest of the name, and stops at '/' when stopAtSlash is set and only
 * one star was written. Selects applies the specs first, where no specs selects every name, then
 * the exclusions, marking each hit so that the unmatched ones can be reported after the listing.
 */
#include "unzip_match.h"

#include <cstddef>

namespace nq::tools {

namespace {

struct Matcher {
  std::string_view pat, name;
  bool fold, stopAtSlash;

  // Folds ASCII letters only; other bytes compare as they are.
  char Fold(char c) const {
    return fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  bool Same(char a, char b) const { return Fold(a) == Fold(b); }

  // A "[...]" set at p: whether it matches c, and where the pattern goes on. False in found
  // when the set has no closing "]" (the "[" is then a plain character).
  bool Set(std::size_t p, char c, std::size_t& next, bool& found) const {
    std::size_t q = p + 1;
    bool negate = false;
    if (q < pat.size() && (pat[q] == '!' || pat[q] == '^')) {
      negate = true;
      ++q;
    }
    bool hit = false;
    bool first = true;
    for (; q < pat.size(); ++q) {
      // A ']' directly after "[" or "[!" is a member, so "[]a]" matches ']' or 'a'.
      if (pat[q] == ']' && !first) {
        found = true;
        next = q + 1;
        // Under stopAtSlash a set never matches '/', not even a negated one.
        return hit != negate && !(stopAtSlash && c == '/');
      }
      first = false;
      char lo = pat[q];
      if (lo == '\\' && q + 1 < pat.size()) lo = pat[++q];
      char hi = lo;
      // A '-' followed by ']' is plain: "[a-]" matches 'a' or '-'.
      if (q + 2 < pat.size() && pat[q + 1] == '-' && pat[q + 2] != ']') {
        hi = pat[q + 2];
        q += 2;
        if (hi == '\\' && q + 1 < pat.size()) hi = pat[++q];
      }
      const auto u = static_cast<unsigned char>(c);
      const auto fu = static_cast<unsigned char>(Fold(c));
      auto in = [&](unsigned char x) {
        return x >= static_cast<unsigned char>(lo) && x <= static_cast<unsigned char>(hi);
      };
      auto inFolded = [&](unsigned char x) {
        return x >= static_cast<unsigned char>(Fold(lo)) && x <= static_cast<unsigned char>(Fold(hi));
      };
      // With folding, the folded character is compared with the folded bounds, so "[A-C]" also
      // matches 'b'.
      if (in(u) || (fold && inFolded(fu))) hit = true;
    }
    found = false;
    return false;
  }

  // True when pat from p matches name from n through to the end of both.
  bool From(std::size_t p, std::size_t n) const {
    while (p < pat.size()) {
      const char c = pat[p];
      if (c == '*') {
        std::size_t stars = 0;
        while (p < pat.size() && pat[p] == '*') {
          ++p;
          ++stars;
        }
        const bool crosses = !stopAtSlash || stars >= 2;
        // k starts at n, so the stars first try to match nothing. For "a*c" against "abc", k=1
        // fails on 'b' and k=2 succeeds.
        for (std::size_t k = n;; ++k) {
          if (From(p, k)) return true;
          // A star that may not cross stops before the '/', which the rest of the pattern must
          // then match itself.
          if (k >= name.size() || (!crosses && name[k] == '/')) return false;
        }
      }
      if (n >= name.size()) return false;
      if (c == '?') {
        if (stopAtSlash && name[n] == '/') return false;
        ++p;
        ++n;
        continue;
      }
      if (c == '[') {
        std::size_t next = 0;
        bool found = false;
        const bool hit = Set(p, name[n], next, found);
        // An unclosed '[' falls through and is matched as a literal.
        if (found) {
          if (!hit) return false;
          p = next;
          ++n;
          continue;
        }
      }
      char literal = c;
      // A trailing backslash has nothing to escape and matches a backslash.
      if (c == '\\' && p + 1 < pat.size()) literal = pat[++p];
      if (!Same(literal, name[n])) return false;
      ++p;
      ++n;
    }
    return n == name.size();
  }
};

}  // namespace

bool UnzipMatch(std::string_view pattern, std::string_view name, bool caseInsensitive,
                bool wildStopsAtSlash) {
  return Matcher{pattern, name, caseInsensitive, wildStopsAtSlash}.From(0, 0);
}

EntrySelection::EntrySelection(std::vector<std::string> specs, std::vector<std::string> excludes,
                               bool caseInsensitive, bool wildStopsAtSlash)
    : specs_(std::move(specs)),
      excludes_(std::move(excludes)),
      specHit_(specs_.size(), 0),
      excludeHit_(excludes_.size(), 0),
      caseInsensitive_(caseInsensitive),
      wildStopsAtSlash_(wildStopsAtSlash) {}

bool EntrySelection::Selects(const std::string& name) {
  bool selected = specs_.empty();
  for (std::size_t i = 0; i < specs_.size(); ++i) {
    // Every spec is tried rather than stopping at the first, so each spec that matches is marked.
    if (UnzipMatch(specs_[i], name, caseInsensitive_, wildStopsAtSlash_)) {
      specHit_[i] = 1;
      selected = true;
    }
  }
  if (!selected) return false;
  for (std::size_t i = 0; i < excludes_.size(); ++i) {
    // The first matching exclusion ends the check, so later exclusions that would match the same
    // name stay unmarked.
    if (UnzipMatch(excludes_[i], name, caseInsensitive_, wildStopsAtSlash_)) {
      excludeHit_[i] = 1;
      return false;
    }
  }
  return true;
}

std::vector<std::string> EntrySelection::UnmatchedSpecs() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < specs_.size(); ++i)
    if (!specHit_[i]) out.push_back(specs_[i]);
  return out;
}

std::vector<std::string> EntrySelection::UnmatchedExcludes() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < excludes_.size(); ++i)
    if (!excludeHit_[i]) out.push_back(excludes_[i]);
  return out;
}

}  // namespace nq::tools
