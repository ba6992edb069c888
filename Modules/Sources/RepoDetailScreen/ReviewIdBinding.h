// A review id that a screen's parent owns and the screen reads and writes: the screen never keeps its
// own copy, and learns of the parent's changes through changed().
//
// Main thread only. `changed()` may be emitted when nothing moved; readers compare the value.
//
//   StoredReviewIdBinding active;                       // holds the id itself
//   ReviewIdBinding pending([&] { return nav.pendingInitialReview(); },
//                           [&](auto id) { if (!id) (void)nav.takePendingInitialReview(); });
//   connect(&nav, &RootNavigationModel::changed, &pending, &ReviewIdBinding::changed);
#pragma once

#include "CoreDomain/Identifiers.h"

#include <QObject>

#include <functional>
#include <optional>

namespace quorvex {

class ReviewIdBinding : public QObject {
  Q_OBJECT

 public:
  using Get = std::function<std::optional<ReviewID>()>;
  using Set = std::function<void(std::optional<ReviewID>)>;

  /// Reads and writes through the two functions; the owner emits changed() after a change of its own.
  ReviewIdBinding(Get get, Set set, QObject* parent = nullptr);

  [[nodiscard]] std::optional<ReviewID> value() const { return get_(); }
  /// Writes the value; emits changed() when the read value moved.
  void setValue(std::optional<ReviewID> id);

 signals:
  void changed();

 private:
  Get get_;
  Set set_;
};

/// A binding that holds its value.
class StoredReviewIdBinding final : public ReviewIdBinding {
 public:
  explicit StoredReviewIdBinding(std::optional<ReviewID> initial = std::nullopt, QObject* parent = nullptr);

 private:
  std::optional<ReviewID> stored_;
};

}  // namespace quorvex
