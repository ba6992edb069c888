// The Self Review tab's editable prompt: the text in the editor (`draft`) and the prompt the sync last
// wrote into it (`lastSynced`), both empty at first.
//
// The editor follows the notes until the user edits it. A sync with the current prompt replaces the
// draft (and records the prompt as last synced) only when the draft is empty or equals `lastSynced`
// exactly; otherwise it changes nothing. So once the user has typed, added, edited or deleted notes
// leave the text alone; emptying the editor, or making its text equal to the last synced prompt again,
// lets the next sync fill it with the current prompt.
//
//   PromptDraft draft;
//   draft.sync(prompt);        // on appearance and at every change of the prompt
//   draft.edit(typedText);     // the editor's whole text after each change
#pragma once

#include <string>

namespace quorvex {

class PromptDraft {
 public:
  [[nodiscard]] const std::string& draft() const noexcept { return draft_; }
  [[nodiscard]] const std::string& lastSynced() const noexcept { return lastSynced_; }

  /// Applies the sync rule with the current prompt; true when the draft was rewritten.
  bool sync(const std::string& prompt);
  /// The user's text replaces the draft; `lastSynced` stays.
  void edit(std::string text) { draft_ = std::move(text); }

 private:
  std::string draft_;
  std::string lastSynced_;
};

}  // namespace quorvex
