// The tab a repository screen shows: the diff, the user's self review, or the AI review.
#pragma once

namespace quorvex {

enum class DiffViewTab { diff, selfReview, aiReview };

}  // namespace quorvex
