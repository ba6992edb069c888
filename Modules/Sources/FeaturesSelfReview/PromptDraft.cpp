/*
 * Overwrites the draft only while it is empty or still the last synced text.
 */
#include "FeaturesSelfReview/PromptDraft.h"

namespace quorvex {

bool PromptDraft::sync(const std::string& prompt) {
  if (!draft_.empty() && draft_ != lastSynced_) return false;
  draft_ = prompt;
  lastSynced_ = prompt;
  return true;
}

}  // namespace quorvex
