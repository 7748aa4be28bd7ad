#pragma once
// The budget lives beside the clock, where every folder sees it.
#include "core/LogLineBudget.h"
