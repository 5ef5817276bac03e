/*
 * Applies one key at a time to a line being typed and tells the caller what to show again.
 * ApplyKey changes the text, edit position and insert mode in LineEntry, with PutCharacters and
 * EraseAt doing the edits to the text. The EntryChange it returns carries the outcome, the bell
 * and the first index to redraw; a default one asks for no redraw, which is why plain cursor moves
 * return it.
 */
#include "terminal/line_editor.h"

#include <algorithm>

namespace terminal {

namespace {

bool IsWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Puts `characters` at the edit position, inserted or overwriting; refused when the entry
// would grow past its limit.
EntryChange PutCharacters(LineEntry& entry, const std::string& characters) {
  std::size_t at = entry.position;
  // Overwriting lengthens the text only by what passes its end. At position 253 of a full entry, a
  // tab's three spaces would make 256, so the whole tab is refused and nothing changes.
  std::size_t newLength = entry.insertMode ? entry.text.size() + characters.size()
                                           : std::max(entry.text.size(), at + characters.size());
  if (newLength > kLongestEntry) return {EntryOutcome::Going, true};
  if (entry.insertMode) {
    entry.text.insert(at, characters);
  } else {
    // Replaces no more than the text still has: with "abc" and position 2, a tab's six spaces
    // replace "c" and extend the text to eight characters.
    entry.text.replace(at, std::min(characters.size(), entry.text.size() - at), characters);
  }
  entry.position += characters.size();
  return {EntryOutcome::Going, false, at};
}

// A count past the end is cut by erase, so npos deletes the rest. At the end of the text nothing
// happens and no bell rings.
EntryChange EraseAt(LineEntry& entry, std::size_t at, std::size_t count) {
  if (at >= entry.text.size()) return {};
  entry.text.erase(at, count);
  return {EntryOutcome::Going, false, at};
}

}  // namespace

EntryChange ApplyKey(LineEntry& entry, Key key) {
  std::string& text = entry.text;
  std::size_t& position = entry.position;
  switch (key.name) {
    case KeyName::Character:
      return PutCharacters(entry, std::string(1, static_cast<char>(key.character)));
    case KeyName::Tab:
      // Tab stops count from the start of the entry, not the screen column: position 5 gives three
      // spaces, position 8 gives eight.
      return PutCharacters(entry, std::string(8 - position % 8, ' '));
    case KeyName::Backspace:
      // At the start there is nothing to the left, so Backspace deletes the first character, as
      // Delete would.
      if (position == 0) return EraseAt(entry, 0, 1);
      --position;
      return EraseAt(entry, position, 1);
    case KeyName::Delete:
      return EraseAt(entry, position, 1);
    case KeyName::Insert:
      entry.insertMode = !entry.insertMode;
      return {};
    case KeyName::Break:
      position = text.size();
      return {EntryOutcome::Abandoned};
    case KeyName::Ignored:
      return {};
    case KeyName::Refused:
      return {EntryOutcome::Going, true};
    default:
      break;
  }
  // The remaining keys all end insert mode.
  entry.insertMode = false;
  switch (key.name) {
    case KeyName::Enter:
      return {EntryOutcome::Finished};
    case KeyName::Left:
      if (position > 0) --position;
      return {};
    case KeyName::Right:
      if (position < text.size()) {
        ++position;
        return {};
      }
      // At the end of the text, Right types a space, and so rings the bell when the entry is full.
      return PutCharacters(entry, " ");
    case KeyName::Home:
      position = 0;
      return {};
    case KeyName::End:
      position = text.size();
      return {};
    // Skips separators, then the word before them: from the end of "copy a.txt" the stops are 7, 5
    // and 0.
    case KeyName::WordLeft:
      while (position > 0 && !IsWordCharacter(text[position - 1])) --position;
      while (position > 0 && IsWordCharacter(text[position - 1])) --position;
      return {};
    case KeyName::WordRight:
      while (position < text.size() && IsWordCharacter(text[position])) ++position;
      while (position < text.size() && !IsWordCharacter(text[position])) ++position;
      return {};
    case KeyName::DeleteToEnd:
      return EraseAt(entry, position, std::string::npos);
    case KeyName::ClearEntry: {
      // Worked out before the text is cleared, since an entry that was already empty needs no
      // redraw.
      EntryChange change{EntryOutcome::Going, false, text.empty() ? std::string::npos : 0};
      text.clear();
      position = 0;
      return change;
    }
    default:  // Ctrl+Enter
      return {};
  }
}

}  // namespace terminal
