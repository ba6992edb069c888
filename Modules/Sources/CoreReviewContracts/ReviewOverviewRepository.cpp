#include "CoreReviewContracts/ReviewOverviewRepository.h"
