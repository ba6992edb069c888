/*
 * Forwards reads and writes of an optional review id to two functions, and signals a write only
 * when the value read back differs.
 */
#include "RepoDetailScreen/ReviewIdBinding.h"

#include <utility>

namespace quorvex {

ReviewIdBinding::ReviewIdBinding(Get get, Set set, QObject* parent)
    : QObject(parent), get_(std::move(get)), set_(std::move(set)) {}

void ReviewIdBinding::setValue(std::optional<ReviewID> id) {
  const auto before = get_();
  set_(std::move(id));
  if (get_() != before) emit changed();
}

// The lambdas are made before stored_ is initialised; the base constructor only stores them, so
// neither runs too early.
StoredReviewIdBinding::StoredReviewIdBinding(std::optional<ReviewID> initial, QObject* parent)
    : ReviewIdBinding([this] { return stored_; }, [this](std::optional<ReviewID> id) { stored_ = std::move(id); },
                      parent),
      stored_(std::move(initial)) {}

}  // namespace quorvex
