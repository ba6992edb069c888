#include "CoreReviewContracts/ReviewsRepository.h"
