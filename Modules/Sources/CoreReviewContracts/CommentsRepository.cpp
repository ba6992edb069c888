#include "CoreReviewContracts/CommentsRepository.h"
