/*
 * Upper-cases the name, then counts through every bit mask over its letters, lowering those whose
 * bit is set.
 */
#include "dos/case_spellings.h"

#include "dos/upper_case.h"

namespace dos {

std::vector<std::string> CaseSpellings(std::string_view name, std::size_t most) {
  std::string upper = UpperCaseName(name);
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < upper.size(); ++i)
    if (upper[i] >= 'A' && upper[i] <= 'Z') letters.push_back(i);
  // The letter count is tested first because a shift by the full width of size_t is undefined.
  if (letters.size() >= 8 * sizeof(std::size_t) || (std::size_t{1} << letters.size()) > most)
    return {};
  std::vector<std::string> spellings;
  spellings.reserve(std::size_t{1} << letters.size());
  for (std::size_t mask = 0; mask < (std::size_t{1} << letters.size()); ++mask) {
    std::string spelling = upper;
    // For "A1B", mask 2 lowers the second letter: "A1b".
    for (std::size_t bit = 0; bit < letters.size(); ++bit)
      if (mask & (std::size_t{1} << bit)) spelling[letters[bit]] += 'a' - 'A';
    spellings.push_back(std::move(spelling));
  }
  return spellings;
}

}  // namespace dos
