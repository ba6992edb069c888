// The tag of a review mode: the mode's symbol and label in a design-system icon tag, in the caller's
// tone or the tag's neutral colours. Main thread only.
//
//   layout->addWidget(modeTag(ReviewMode::parallel, std::nullopt));
#pragma once

#include "CoreDomain/Review.h"
#include "DesignSystemComponents/IconTag.h"
#include "DesignSystemTokens/Tones.h"

#include <optional>

namespace quorvex {

[[nodiscard]] IconTag* modeTag(ReviewMode mode, std::optional<ChipTone> tone, QWidget* parent = nullptr);

}  // namespace quorvex
